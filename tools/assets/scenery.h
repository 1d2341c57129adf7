// The backdrop and the gun picture.
#pragma once

#include "tools/assets/picture.h"

namespace assets {

// The backdrop as the game shows it (indices in the scene ranges). The file
// stores 255 - q for every shown index q, as the game inverts it on loading.
Picture DrawBackdrop();

// The 64x40 gun picture, uninverted; 0 is transparent.
Picture DrawGun();

// What the game makes of the two: the inverted file with the gun stamped
// at columns 243..306, rows 20..59.
Picture PreparedBackdrop(const Picture& storedBackdrop, const Picture& gun);
Picture StoredBackdrop(const Picture& shown);

}  // namespace assets
