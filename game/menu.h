// The main menu.
#pragma once

#include <cstdint>

constexpr uint8_t kMouseSlow = 1;
constexpr uint8_t kMouseFast = 2;

// Draws straight onto the display and redraws after every key.
// 1: START chosen; 3: QUIT chosen. Every call opens with SLOW.
uint8_t RunMenu();
// The speed setting the level start reads: 1 SLOW, 2 FAST.
uint8_t MouseSpeed();
