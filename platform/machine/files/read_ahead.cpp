// The read-ahead of files opened only to read: fewer host calls, the
// same answers as unbuffered reads.
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "platform/machine/files/files_internal.h"

namespace machine::files {
namespace {

// Up to `size` bytes at `at`, fewer only at the end of the file; false on
// a host error.
bool ReadAt(int fd, off_t at, std::vector<uint8_t>& bytes, size_t size) {
  bytes.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t got = ::pread(fd, bytes.data() + done, size - done, at + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      bytes.clear();
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return true;
}

}  // namespace

void ForgetReadAhead() {
  for (auto& [fd, file] : openFiles) {
    if (!file.readAhead) continue;
    file.readAhead->bytes.clear();
    file.readAhead->size = -1;
  }
}

void PlaceHost(int fd) {
  if (const OpenFile* file = Find(fd); file != nullptr && file->readAhead)
    ::lseek(fd, file->readAhead->position, SEEK_SET);
}

uint16_t ReadExactly(int fd, uint8_t* at, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t got = ::read(fd, at + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return internal::DosErrorFromErrno(errno, internal::FileStep::kRead);
    }
    if (got == 0) return kDiskReadError;  // end of file before the whole record
    done += static_cast<uint32_t>(got);
  }
  return 0;
}

uint16_t ReadBuffered(int fd, ReadBuffer& file, uint8_t* at, uint32_t count) {
  const auto held = [&] {
    return file.position >= file.start &&
           file.position - file.start + static_cast<off_t>(count) <= static_cast<off_t>(file.bytes.size());
  };
  if (!held() && count <= kReadAheadBytes) {
    file.start = file.position;
    if (!ReadAt(fd, file.position, file.bytes, kReadAheadBytes)) file.bytes.clear();
    else if (!held()) {
      // The end of the file: what was there is read, and the record fails.
      if (!file.bytes.empty()) std::memcpy(at, file.bytes.data(), file.bytes.size());
      file.position += static_cast<off_t>(file.bytes.size());
      return kDiskReadError;
    }
  }
  if (held()) {
    std::memcpy(at, file.bytes.data() + (file.position - file.start), count);
    file.position += count;
    return 0;
  }
  // Larger than the buffer, or the host failed: as without it.
  file.bytes.clear();
  ::lseek(fd, file.position, SEEK_SET);
  const uint16_t error = ReadExactly(fd, at, count);
  file.position = ::lseek(fd, 0, SEEK_CUR);
  return error;
}

}  // namespace machine::files
