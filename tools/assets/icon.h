// The desktop icon: the face target behind the crosshair.
#pragma once

#include <string>

#include "tools/assets/picture.h"

namespace assets {

// The sizes of the icon theme the install puts it in.
constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};
// The sizes an installable web page names in its manifest.
constexpr int kWebIconSizes[] = {192, 512};

enum class IconShape {
  kPlain,     // the drawing on a clear ground
  kMaskable,  // on an opaque ground, inside the middle circle that any mask keeps
};

// A square RGBA PNG of `size` pixels drawn from `face` (a frame of the face
// animation). False with a reason in `error` when it cannot be written.
bool WriteIcon(const std::string& path, const Picture& face, int size, std::string& error,
               IconShape shape = IconShape::kPlain);

}  // namespace assets
