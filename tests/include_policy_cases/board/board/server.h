#include "board/server.h"
