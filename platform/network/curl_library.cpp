/*
 * Loads libcurl at run time and fills a table of function pointers through which the sender makes
 * its calls. OpenCurl takes one library name and yields either a full table or none; LoadCurl
 * tries two names once and keeps the outcome, good or bad, for the rest of the run.
 */
#include "platform/network/curl_library.h"

#include <dlfcn.h>

#include "platform/network/loaded_library.h"

namespace board {

std::optional<Curl> OpenCurl(const char* soname, std::string& error) {
  error.clear();
  void* library = OpenLibrary(soname, error);
  if (library == nullptr) return std::nullopt;
  Curl curl{};
  bool all = true;
  // With &= each lookup runs even after an earlier one has failed; a single miss leaves all false.
  all &= FindFunction(library, "curl_global_init", curl.global_init, error);
  all &= FindFunction(library, "curl_global_cleanup", curl.global_cleanup, error);
  all &= FindFunction(library, "curl_easy_init", curl.easy_init, error);
  all &= FindFunction(library, "curl_easy_setopt", curl.easy_setopt, error);
  all &= FindFunction(library, "curl_easy_getinfo", curl.easy_getinfo, error);
  all &= FindFunction(library, "curl_easy_strerror", curl.easy_strerror, error);
  all &= FindFunction(library, "curl_easy_cleanup", curl.easy_cleanup, error);
  all &= FindFunction(library, "curl_slist_append", curl.slist_append, error);
  all &= FindFunction(library, "curl_slist_free_all", curl.slist_free_all, error);
  all &= FindFunction(library, "curl_multi_init", curl.multi_init, error);
  all &= FindFunction(library, "curl_multi_add_handle", curl.multi_add_handle, error);
  all &= FindFunction(library, "curl_multi_perform", curl.multi_perform, error);
  all &= FindFunction(library, "curl_multi_info_read", curl.multi_info_read, error);
  all &= FindFunction(library, "curl_multi_poll", curl.multi_poll, error);
  all &= FindFunction(library, "curl_multi_wakeup", curl.multi_wakeup, error);
  all &= FindFunction(library, "curl_multi_remove_handle", curl.multi_remove_handle, error);
  all &= FindFunction(library, "curl_multi_cleanup", curl.multi_cleanup, error);
  // A library lacking a function is closed again, so no caller gets a table with a null pointer in
  // it.
  if (!all) {
    error = std::string(soname) + ": " + error;
    dlclose(library);
    return std::nullopt;
  }
  // Kept open for the rest of the program: libcurl's TLS cleans up at exit.
  return curl;
}

const Curl* LoadCurl(std::string& error) {
  static std::optional<Curl> loaded;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    // Failure is remembered too: later calls give the same reason without searching again. These
    // statics have no lock of their own.
    tried = true;
    loaded = OpenCurl("libcurl.so.4", failure);
    if (!loaded) {
      // The second attempt's reason is dropped: if both fail, the error is the one for
      // libcurl.so.4. If the second succeeds, the first reason is cleared.
      std::string other;
      loaded = OpenCurl("libcurl-gnutls.so.4", other);
      if (loaded) failure.clear();
    }
  }
  error = failure;
  // Points into the static, so it stays valid after the call.
  return loaded ? &*loaded : nullptr;
}

}  // namespace board
