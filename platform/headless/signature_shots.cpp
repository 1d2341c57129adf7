// VURO_SIGNATURE_SHOTS: the screen as each signature is entered, for the
// board's pictures and for players who keep their best moments.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "board/core/shown_text.h"
#include "platform/headless/headless.h"
#include "platform/machine/machine.h"

namespace headless {

namespace {

std::string prefix;
int made = 0;

void Complain(const std::string& file) {
  std::fprintf(stderr, "vuro: VURO_SIGNATURE_SHOTS: cannot write %s\n", board::ShownText(file).c_str());
}

}  // namespace

bool StartSignatureShots(const std::string& name) {
  prefix = name;
  made = 0;
  // Emptied at the start: the list names this run's pictures only, never
  // those an earlier run left under the same name.
  FILE* list = std::fopen((prefix + ".txt").c_str(), "wb");
  if (list == nullptr) {
    Complain(prefix + ".txt");
    prefix.clear();
    return false;
  }
  return std::fclose(list) == 0;
}

void SignatureShot(std::string_view name, int32_t score) {
  if (prefix.empty()) return;
  const int number = made + 1;
  const std::string picture = prefix + "-" + std::to_string(number) + ".png";
  if (!WriteShot(picture)) return Complain(picture);
  made = number;
  // A line a picture: its number, the moment (nanoseconds since the start),
  // the score and the name as the hiscore table holds them.
  FILE* list = std::fopen((prefix + ".txt").c_str(), "ab");
  const bool written = list != nullptr &&
                       std::fprintf(list, "%d %" PRId64 " %" PRId32 " %.*s\n", number, machine::Now(), score,
                                    static_cast<int>(name.size()), name.data()) > 0;
  if (list == nullptr || std::fclose(list) != 0 || !written) Complain(prefix + ".txt");
}

}  // namespace headless
