// Qualifying, the signature and the sliding table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

bool HiscoreQualifies(int32_t score);
uint8_t HiscoreRank(int32_t score);  // 1..9, 0 when none
void InsertHiscore(std::string_view name, int32_t score);
std::string ReadSignature();
void ShowHiscores();
// A close while the signature is typed: the entry goes in with the text
// typed so far, logged as Enter would have.
void EnterUnfinishedSignature();
