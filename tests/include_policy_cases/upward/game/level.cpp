#include "graphics/draw.h"
#include "records/number_text.h"
