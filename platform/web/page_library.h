// What the web backend calls in the page: the functions of page_library.js
// (linked with --js-library), one declaration each.
#pragma once

#include <cstdint>

extern "C" {

// The canvas.
void vuro_present(const uint8_t* rgba, int width, int height, int x, int y, int w, int h);
void vuro_offer_whole_picture(const uint8_t* rgba, int width, int height);
void vuro_frame_shown(double ns);
// The notice's canvas over the screen's; `rgba` null clears it.
void vuro_draw_notice(const uint8_t* rgba, int width, int height);

// Sleeping: `ms` (negative: until woken), or until vuro_wake. Asynchronous.
void vuro_sleep_until_input(double ms);
void vuro_wake();

// Input.
int vuro_page_has_focus();
void vuro_typing_wanted(int wanted);
// Into `out`: 8 buttons, the stick's x and y, the trigger. How many pads.
int vuro_read_pads(int32_t* out);

// Storage (pre.js). The first two are asynchronous.
int vuro_sync_files();
int vuro_lock_file(const char* path);
void vuro_unlock_file(const char* path);
void vuro_unlock_all_files();

// The page's address and hooks: the query string (malloc'd: the caller
// frees it), the address "play again" goes to, a refused start, a watched
// replay, the program's end.
char* vuro_query_string();
void vuro_offer_address(const char* query);
void vuro_refused();
void vuro_show_watching(const char* whose, const char* address, const char* entry);
void vuro_watch_ready(double lengthMs);
void vuro_watch_mark(int signature, double ms);
void vuro_replay_over();
void vuro_watch_reload(double ms);
void vuro_program_ended();

}  // extern "C"
