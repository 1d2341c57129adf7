#include "platform/web/page_storage.h"

#include <emscripten.h>

#include "platform/web/page_library.h"

namespace web {

bool PersistStoredFiles() {
  const bool saved = vuro_sync_files() != 0;
  // Go on from a timer, not from the flush's promise: an end of the
  // program there would be an unhandled rejection in the page.
  emscripten_sleep(0);
  return saved;
}

uint16_t LockStoredFile(const std::string& path) {
  const int error = vuro_lock_file(path.c_str());
  emscripten_sleep(0);  // on from a timer, as after a flush
  return static_cast<uint16_t>(error);
}

void UnlockStoredFile(const std::string& path) { vuro_unlock_file(path.c_str()); }

void UnlockAllStoredFiles() { vuro_unlock_all_files(); }

}  // namespace web
