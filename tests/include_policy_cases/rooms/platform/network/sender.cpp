#include "platform/machine/machine.h"
#include "platform/watch/watch_client.h"
#include "board/core/codec.h"
