// The desktop icon: the face target behind the crosshair.
#pragma once

#include <string>

#include "tools/assets/picture.h"

namespace assets {

// The sizes of the icon theme the install puts it in.
constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};

// A square RGBA PNG of `size` pixels drawn from `face` (a frame of the face
// animation). False with a reason in `error` when it cannot be written.
bool WriteIcon(const std::string& path, const Picture& face, int size, std::string& error);

}  // namespace assets
