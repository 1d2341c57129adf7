// The text-mode start-up, from the switches to mode 13h.
#pragma once

#include <cstdint>
#include <string_view>

std::string_view AnimationFileName(int number);  // 1..8
uint8_t LoadedAnimationCount();

void StartUp();
// True once the hiscore table has been read: from then on a close request
// ends the program through ShutDown.
bool HiscoresRead();
