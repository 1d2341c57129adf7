#include "game/level.h"
#include "graphics/draw.h"
#include "platform/platform.h"
#include "services/event_log.h"
