#include "board/core/answer.h"
#include "platform/machine/machine.h"
#include <curl/curl.h>
#include <string>
