// One PNG showing every picture through the game palette.
#pragma once

#include <string>
#include <vector>

#include "tools/assets/picture.h"

namespace assets {

// False with a reason in `error` when the file cannot be written.
bool WriteContactSheet(const std::string& path, const Picture& preparedBackdrop, const Picture& gun,
                       const std::vector<Animation>& animations, std::string& error);

}  // namespace assets
