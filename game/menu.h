// The main menu.
#pragma once

#include <cstdint>

constexpr uint8_t kMouseSlow = 1;
constexpr uint8_t kMouseFast = 2;

// What RunMenu returns.
constexpr uint8_t kMenuStart = 1;
constexpr uint8_t kMenuQuit = 3;

// Draws straight onto the display and redraws after every key; returns
// kMenuStart or kMenuQuit. Every call opens with SLOW.
uint8_t RunMenu();
// The speed setting the level start reads: 1 SLOW, 2 FAST.
uint8_t MouseSpeed();
