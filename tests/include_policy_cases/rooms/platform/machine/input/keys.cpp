#include "platform/machine/replay/recorder.h"
#include "platform/machine/replay/replay_files.h"
#include "platform/machine/time/clock.h"
#include "platform/sdl/key_table.h"
