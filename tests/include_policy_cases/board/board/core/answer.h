#include "board/core/answer.h"
