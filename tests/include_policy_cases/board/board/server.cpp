#include "board/server.h"
#include "board/core/answer.h"
#include "graphics/font_glyphs.h"
#include "records/hiscore_table.h"
