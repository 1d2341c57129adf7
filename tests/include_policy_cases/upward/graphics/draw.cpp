#include "graphics/draw.h"
#include "platform/platform.h"
#include "shell/event_log.h"
#include "game/level.h"
