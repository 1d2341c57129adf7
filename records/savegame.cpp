#include "records/savegame.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "game/targets.h"
#include "graphics/frame_buffer.h"
#include "records/safe_file.h"
#include "services/event_log.h"

namespace {

constexpr char kHeaderText[] = "VURO savegame. pretty useless.";
static_assert(sizeof(kHeaderText) - 1 == sizeof(SaveGameHeader::text));
// Every savegame carries the same player name; the signature is not kept.
constexpr std::string_view kPlayerName = "TAVUX";

}  // namespace

void SaveGame() {
  SaveGameHeader header;
  std::memset(&header, 0, sizeof(header));
  std::memcpy(header.text, kHeaderText, sizeof(header.text));
  header.nameLength = static_cast<uint8_t>(kPlayerName.size());
  std::memcpy(header.name, kPlayerName.data(), kPlayerName.size());
  header.crosshairShape = CrosshairShape();
  header.game = Game();

  // The array holds 50 records; a larger count must not read past it.
  const uint32_t count = std::min<uint32_t>(Game().lastTargetCount, kMaxTargets);
  ReplaceFile(kSaveGameFileName,
              {std::span(reinterpret_cast<const uint8_t*>(&header), sizeof(header)),
               std::span(reinterpret_cast<const uint8_t*>(TargetArray()), count * sizeof(ObjectRecord))});

  const std::string name(header.name, header.nameLength);
  LogLine("[savegame] " + name + " saved.");
}
