#include "platform/machine/machine.h"
#include <SDL.h>
