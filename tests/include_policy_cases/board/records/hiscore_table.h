#include "board/core/hiscore_file.h"
