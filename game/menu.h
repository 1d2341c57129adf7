// The main menu.
#pragma once

#include <cstdint>

constexpr uint8_t kMouseSlow = 1;
constexpr uint8_t kMouseFast = 2;

// 1: START chosen; 3: QUIT chosen.
uint8_t RunMenu();
uint8_t MouseSpeed();
