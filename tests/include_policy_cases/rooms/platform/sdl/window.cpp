#include "platform/capture/gif_capture.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/sdl/window.h"
#include <SDL.h>
