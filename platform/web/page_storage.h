// The game folder in the browser's storage (IndexedDB, pre.js), which the
// site's other tabs share: its changes made lasting, and the lock all tabs
// honour while a file is open under it.
#pragma once

#include <cstdint>
#include <string>

namespace web {

// The folder's changes into the storage; false when they did not get there.
bool PersistStoredFiles();
// Takes the lock on `path` and brings the stored file into the folder: 0 or
// the DOS error the open reports.
uint16_t LockStoredFile(const std::string& path);
void UnlockStoredFile(const std::string& path);
// Every lock this page holds: the program is ending.
void UnlockAllStoredFiles();

}  // namespace web
