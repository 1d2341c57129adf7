#pragma once

#include <cstdint>
#include <string>

// Decimal, "-" when negative, no padding.
std::string NumberToText(int32_t n);
