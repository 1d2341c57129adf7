#include "platform/machine/input/keys.h"
#include "platform/machine/machine_internal.h"
#include "platform/machine/video/video_internal.h"
#include "board/core/codec.h"
