#include "board/core/hiscore_file.h"
#include "board/core/answer.h"
#include "records/hiscore_table.h"
