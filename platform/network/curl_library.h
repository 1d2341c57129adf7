// libcurl, loaded only once a board is set: a game without one never
// maps it and the thirty libraries it brings, which cost every start about
// 8 ms (docs/performance.md).
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace board {

// The functions of libcurl the sender calls.
struct Curl {
  decltype(&curl_global_init) global_init;
  decltype(&curl_global_cleanup) global_cleanup;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_wakeup) multi_wakeup;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_cleanup) multi_cleanup;
};

// The library of that shared-object name with every function above; none,
// with the reason in `error`, when it cannot be loaded or lacks one.
std::optional<Curl> OpenCurl(const char* soname, std::string& error);

// Debian's libcurl (the OpenSSL build the game is built against, else the
// GnuTLS one of the same interface), loaded at the first call and kept;
// null with the reason in `error`.
const Curl* LoadCurl(std::string& error);

}  // namespace board
