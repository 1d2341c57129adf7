/*
 * Reads in 64 KiB pieces until the host gives 0 bytes, and saves errno before the close, which
 * could otherwise replace the read's own error.
 */
#include "platform/machine/files/host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace machine {

int ReadHostFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char chunk[65536];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(got));
  const int failure = got < 0 ? errno : 0;
  ::close(fd);
  return failure;
}

}  // namespace machine
