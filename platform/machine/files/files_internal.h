// What the file layer's parts share: the table of open handles and the
// steps every DOS call takes on the host. Private to files/.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine::files {

// Files opened only to read are read ahead: the game reads a few bytes at a
// time and seeks between them, and each host call costs (in the browser a
// walk through a file system written in JavaScript). The game sees what
// unbuffered reads give: the same bytes, positions, ends of file and errors.
constexpr size_t kReadAheadBytes = 8192;
struct ReadBuffer {
  off_t position = 0;  // the game's; the host's may be elsewhere
  off_t start = 0;     // file position of bytes[0]
  std::vector<uint8_t> bytes;
  off_t size = -1;  // known, where the backend's files are unshared
};

// One open handle: only handles in the table may be used as FileHandle.
struct OpenFile {
  bool written = false;                    // created or written since it was opened
  std::optional<std::string> backendLock;  // the name the backend's own lock is on
  std::optional<ReadBuffer> readAhead;
};
extern std::map<int, OpenFile> openFiles;

OpenFile* Find(FileHandle handle);
// A write of this program may change what was read ahead.
void ForgetReadAhead();
// The host's position where the game's is, for the calls that use it.
void PlaceHost(int fd);

// The unbuffered read: everything asked for, or the error of the host or
// of the end of the file (what was there is read all the same).
uint16_t ReadExactly(int fd, uint8_t* at, uint32_t count);
uint16_t ReadBuffered(int fd, ReadBuffer& file, uint8_t* at, uint32_t count);

// A name goes to the host as it is, relative to the current folder. A NUL
// inside it would silently cut it short, so it is refused instead.
bool HostName(std::string_view name, std::string& out);
// The folder that holds `name`.
std::string FolderOf(const std::string& name);
// The host says ENOENT both for a missing file and for a missing folder on
// the way to it; DOS tells them apart (2 and 3).
uint16_t NotFound(const std::string& name);
uint16_t ErrorFor(const std::string& name, int error, internal::FileStep step);
// Same file under a handle and a name? A name that is a symbolic link
// stands for the file the link leads to, as it does for open.
bool SameFile(int fd, const std::string& path);
// A FIFO or a device under a game file's name would block the open or the
// first read for ever: the open does not wait, and anything but a regular
// file is refused (access denied), said once a name on standard error.
int OpenHost(const std::string& path, int flags, off_t* size = nullptr);
// The backend makes a finished change last; a failure is a write error.
uint16_t Persist();
void UnlockInBackend(const std::string& path);

// Said once a run: the disk keeps no locks (file_locks.cpp).
void ForgetNoLocksTold();

}  // namespace machine::files
