#include "shell/event_log.h"
#include "graphics/pcx.h"
