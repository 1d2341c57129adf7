#include "platform/machine/replay/private_names.h"

#include <cstdint>
#include <optional>

#include "board/core/base64.h"
#include "platform/machine/replay/replay_header.h"
#include "platform/machine/replay/script_reader.h"

namespace machine {

namespace {

// The hiscore file: a 31-byte title, key a, ten names of a length byte and
// 12 characters, ten scores of 4 bytes, key b. Character i (1..12) of name
// k (1..10) is stored as c + a + b - k - i, modulo 256.
constexpr size_t kKeyA = 31, kNames = 32, kNameBytes = 13, kKeyB = 202, kFileBytes = 207;

std::string Private(std::string file) {
  const uint32_t keys = static_cast<uint8_t>(file[kKeyA]) + static_cast<uint8_t>(file[kKeyB]);
  for (uint32_t k = 1; k <= 10; ++k) {
    const size_t at = kNames + kNameBytes * (k - 1);
    file[at] = static_cast<char>(kPrivateName.size());
    for (uint32_t i = 1; i <= 12; ++i) {
      const uint8_t c = i <= kPrivateName.size() ? static_cast<uint8_t>(kPrivateName[i - 1]) : 0;
      file[at + i] = static_cast<char>(static_cast<uint8_t>(c + keys - k - i));
    }
  }
  return file;
}

}  // namespace

std::string WithPrivateNames(const std::string& replay) {
  const std::string prefix = "# file " + std::string(kReplayHiscoreName) + " ";
  // Only among the header's lines, before the first input.
  for (size_t line = 0; line < replay.size() && replay[line] == '#';) {
    const size_t end = replay.find('\n', line);
    const size_t stop = end == std::string::npos ? replay.size() : end;
    if (replay.compare(line, prefix.size(), prefix) == 0) {
      const size_t data = line + prefix.size();
      const std::optional<std::string> file = board::Base64Decode(std::string_view(replay).substr(data, stop - data));
      if (!file || file->size() < kFileBytes) return replay;
      return replay.substr(0, data) + board::Base64Encode(Private(*file)) + replay.substr(stop);
    }
    if (end == std::string::npos) break;
    line = end + 1;
  }
  return replay;
}

}  // namespace machine
