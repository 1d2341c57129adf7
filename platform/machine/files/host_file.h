// A whole file of the host, read in one call: settings, scripts, the
// browser's data package and the disk model all need just that.
#pragma once

#include <string>

namespace machine {

// Replaces `bytes` with the file's contents. 0, or the errno of the
// failed open or read (`bytes` then holds what was read, if anything).
int ReadHostFile(const std::string& path, std::string& bytes);

}  // namespace machine
