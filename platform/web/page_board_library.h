// What the page's world table code calls in board.js (linked with
// --js-library from page_board_library.js), one declaration each.
#pragma once

extern "C" {

// The vuro-board the page's address is under, "" for none (malloc'd: the
// caller frees it).
char* vuro_serving_board();

// GET `url` into the file `path`, at most `limit` bytes, within `timeoutMs`:
// the HTTP status, 0 for no (whole) answer. Asynchronous. vuro_fetch_watched
// takes `url` relative to the page's address too.
int vuro_fetch_into(const char* url, const char* path, int limit, int timeoutMs);
int vuro_fetch_watched(const char* url, const char* path, int limit, int timeoutMs);
// Why the last fetch got no answer, as the browser said it (malloc'd).
char* vuro_fetch_failure();

// The sender: the table's base URL, a replay of unsent/ to go (`signedKey`
// 0: one an earlier visit left), a line to show under the canvas.
void vuro_board_use(const char* base);
void vuro_board_send(const char* name, int signedKey);
void vuro_board_tell_page(const char* line, int rank);

}  // extern "C"
