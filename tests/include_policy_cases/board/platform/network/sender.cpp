#include "board/core/answer.h"
#include "board/server.h"
