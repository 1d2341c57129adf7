// The eight target animations, numbered as the game numbers them.
#pragma once

#include <vector>

#include "tools/assets/picture.h"

namespace assets {

// Frames 1..F-1 make one seamless cycle and frame F repeats frame 1: the
// game never shows the last frame and shows the first twice a cycle.
std::vector<Animation> DrawTargets();

}  // namespace assets
