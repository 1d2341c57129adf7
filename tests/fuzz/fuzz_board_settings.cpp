// vuro-board's settings file, as an operator (or anyone who may write it)
// gives it: every value kept passed its row's check, every error names its
// file and line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "board/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> errors;
  const auto values = board::ReadSettingsFile(text, "f", errors);
  for (const auto& [name, value] : values) {
    const board::BoardSettingRow* row = board::FindBoardSetting(name);
    if (row == nullptr || !row->inFile || !board::CheckValue(*row, value.text).empty()) std::abort();
    if (value.origin.rfind("f:", 0) != 0) std::abort();
  }
  for (const std::string& error : errors)
    if (error.rfind("f:", 0) != 0) std::abort();
  const board::BoardSettingsIn settings({}, {}, values);
  std::vector<std::string> more;
  settings.Check(more);
  if (!more.empty()) std::abort();
  for (const board::BoardSettingRow& row : board::BoardSettings()) {
    if (row.kind == board::SettingKind::kNumber && settings.Find(row.name) &&
        (settings.Number(row.name) < row.min || settings.Number(row.name) > row.max))
      std::abort();
  }
  return 0;
}
