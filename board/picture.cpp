/*
 * Takes in what a run leaves in its folder and pairs its pictures with table entries. ReadRunFile
 * fetches a file's bytes under a size cap, ParseShotList turns a list's text into lines,
 * MatchShots hands these lines out to entries, and CheckPicture judges a PNG by its chunks without
 * inflating its pixels. The functions share no state and none calls another, so each checks its
 * own input.
 */
#include "board/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>

#include "board/core/whole_number.h"

namespace board {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr size_t kMaxNameBytes = 12;

// The caller makes sure that four bytes follow `at`; nothing is checked here. The cast to uint8_t
// comes first because a signed char of 0x80 or more would spread its sign over the higher bytes.
// Bytes 00 00 01 40 give 320.
uint32_t BigEndian(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3]));
}

}  // namespace

std::vector<ShotLine> ParseShotList(std::string_view text) {
  std::vector<ShotLine> lines;
  while (lines.size() < kMaxShotLines) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // "N NS SCORE NAME": the name is the rest, spaces and all (it may be empty).
    std::array<std::string_view, 3> fields;
    std::string_view rest = line;
    bool ok = true;
    for (std::string_view& field : fields) {
      // Each of the three fields needs a space after it, so an empty name still needs one: "1 5 70
      // " reads, "1 5 70" ends the list.
      const size_t space = rest.find(' ');
      if (space == std::string_view::npos) {
        ok = false;
        break;
      }
      field = rest.substr(0, space);
      rest.remove_prefix(space + 1);
    }
    int64_t number = 0, ns = 0, score = 0;
    // The number must be one more than the lines kept so far, which rules out gaps and repeats.
    // The score is held to 32 bits here, before the cast below could change it.
    if (!ok || !ReadWholeNumber(fields[0], false, 3, number) || !ReadWholeNumber(fields[1], false, 18, ns) ||
        !ReadWholeNumber(fields[2], true, 10, score) || score < INT32_MIN || score > INT32_MAX ||
        rest.size() > kMaxNameBytes || number != static_cast<int64_t>(lines.size()) + 1)
      break;
    ShotLine shot;
    shot.number = static_cast<int>(number);
    shot.ns = ns;
    shot.entry = {std::string(rest), static_cast<int32_t>(score)};
    lines.push_back(std::move(shot));
  }
  return lines;
}

bool CheckPicture(std::string_view png, std::string& reason) {
  auto refuse = [&](std::string why) {
    reason = std::move(why);
    return false;
  };
  if (png.substr(0, kPngSignature.size()) != kPngSignature) return refuse("not a PNG");
  size_t at = kPngSignature.size();
  bool first = true;
  for (;;) {
    // Length, type and CRC take 4 bytes each. `at` never passes the end, so the subtraction cannot
    // wrap.
    if (png.size() - at < 12) return refuse("a chunk cut short");
    const uint32_t length = BigEndian(png, at);
    const std::string_view type = png.substr(at + 4, 4);
    // Keeps the data and the CRC after it inside the file: with 57 bytes and `at` 8, a length up
    // to 37 passes.
    if (length > png.size() - at - 12) return refuse("a chunk longer than the file");
    const std::string_view data = png.substr(at + 8, length);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    if (crc != BigEndian(png, at + 8 + length)) return refuse("a chunk's CRC is wrong");
    // One comparison refuses both a first chunk that is not IHDR and a second IHDR later.
    if (first != (type == "IHDR")) return refuse("IHDR is not the first chunk");
    if (type == "IHDR") {
      // Must come before the reads of `data` below, which go up to byte 9.
      if (length != 13) return refuse("IHDR of a wrong length");
      const uint32_t width = BigEndian(data, 0), height = BigEndian(data, 4);
      const auto depth = static_cast<uint8_t>(data[8]), colour = static_cast<uint8_t>(data[9]);
      if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide)
        return refuse("a picture of " + std::to_string(width) + "x" + std::to_string(height));
      if (depth != 8 || (colour != 3 && colour != 2)) return refuse("not an 8-bit indexed or RGB picture");
    } else if (type != "PLTE" && type != "IDAT" && type != "IEND") {
      return refuse("a chunk of another kind");
    }
    first = false;
    at += 12 + length;
    if (type == "IEND") return at == png.size() ? true : refuse("bytes after IEND");
  }
}

std::optional<std::string> ReadRunFile(const std::filesystem::path& folder, const std::string& name, size_t limit,
                                       bool* over) {
  if (over) *over = false;
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  // O_NONBLOCK lets the open of a FIFO return at once; the file's type is checked after that, on
  // the descriptor, so a name swapped meanwhile changes nothing.
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  close(dir);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> bytes;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // One byte past the limit tells a file that is over it.
    std::string read(limit + 1, '\0');
    size_t got = 0;
    bool failed = false;
    while (got < read.size()) {
      const ssize_t n = ::read(fd, read.data() + got, read.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A failed read gives nothing and leaves `over` false, so only a file that is really too long
    // sets it.
    if (!failed) {
      if (got > limit) {
        if (over) *over = true;
      } else {
        read.resize(got);
        bytes = std::move(read);
      }
    }
  }
  close(fd);
  return bytes;
}

std::vector<std::optional<ShotLine>> MatchShots(const std::vector<TableEntry>& entries,
                                                const std::vector<ShotLine>& lines) {
  // One result per entry, in the entries' order. Two equal entries and two equal lines pair first
  // with first, second with second.
  std::vector<bool> taken(lines.size(), false);
  std::vector<std::optional<ShotLine>> matched;
  for (const TableEntry& entry : entries) {
    std::optional<ShotLine> found;
    for (size_t i = 0; i < lines.size() && !found; ++i)
      if (!taken[i] && lines[i].entry == entry) {
        taken[i] = true;
        found = lines[i];
      }
    matched.push_back(std::move(found));
  }
  return matched;
}

}  // namespace board
