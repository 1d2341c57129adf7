#include "graphics/draw.h"
#include "services/number_text.h"
