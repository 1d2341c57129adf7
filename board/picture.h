// The picture of the screen at each signature that a verifying run makes
// (the game's VURO_SIGNATURE_SHOTS), read as hostile bytes: the run is the
// replay's, and so is everything it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/replay.h"

namespace board {

// The name the run is given: its pictures are kShotsName-N.png, their list
// kShotsName.txt, in its folder.
inline constexpr const char* kShotsName = "signed";
// Lines of the list read at most; a run signs at most ten entries.
inline constexpr size_t kMaxShotLines = 64;
inline constexpr size_t kMaxShotList = 4096;
// The largest picture side taken (the game's screens are 320x200, text
// modes drawn with the font 720x400 at most).
inline constexpr uint32_t kMaxPictureSide = 1024;

// One line of the list: the picture's number, the moment of the signature
// (nanoseconds since the start), and whose it is.
struct ShotLine {
  int number = 0;
  int64_t ns = 0;
  TableEntry entry;  // the name as code page 437 bytes
};
// The list's lines, in order, as long as they read right: the first line
// that does not (a bad number, numbers out of order, a name over 12 bytes,
// a moment or score out of range, no newline at its end) ends it.
std::vector<ShotLine> ParseShotList(std::string_view text);

// A PNG the pages may serve: the signature, IHDR first (sides 1 to
// kMaxPictureSide, 8-bit indexed or true colour), only IHDR, PLTE, IDAT and
// IEND, each chunk's CRC right, IEND last and nothing after it. False with
// the reason.
bool CheckPicture(std::string_view png, std::string& reason);

// At most `limit` bytes of the regular file `name` in `folder`, never
// through a link and never waiting (a FIFO, a device): nothing for
// anything else. `over` is set when the file holds more than `limit`.
std::optional<std::string> ReadRunFile(const std::filesystem::path& folder, const std::string& name, size_t limit,
                                       bool* over = nullptr);

// What a run signed, with its picture: for each entry of `entries`, the
// first line of `lines` with its name and score that no earlier entry
// took; nothing for none.
std::vector<std::optional<ShotLine>> MatchShots(const std::vector<TableEntry>& entries,
                                                const std::vector<ShotLine>& lines);

}  // namespace board
