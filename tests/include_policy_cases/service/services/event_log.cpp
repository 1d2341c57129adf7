#include "graphics/pcx.h"
#include "services/event_log.h"
