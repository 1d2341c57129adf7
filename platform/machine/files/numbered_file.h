// vuroNNNN.EXT files for screenshots and captures: the next free number.
#pragma once

#include <string>

namespace machine {

// Creates the first of vuro0001.EXT .. vuro9999.EXT that does not exist,
// exclusively, so that a file made meanwhile, by us or anybody else, is
// never replaced. Its descriptor (open for writing) and `name`; -1 with
// `error` when none can be had.
int CreateNumberedFile(const char* extension, std::string& name, std::string& error);

// Where the numbered file `name` lies: the game folder, also while a
// watched replay runs in its scratch folder.
std::string NumberedFilePath(const std::string& name);

}  // namespace machine
