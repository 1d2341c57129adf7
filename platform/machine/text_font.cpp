/*
 * Turns console font files into 256 glyphs of 8x16, indexed by CP437 code. Each file is read whole
 * through zlib, its leading bytes choose one of two parsers, and the parser fills a glyph list and
 * a table from code point to glyph, sorted for binary search. The first call of TextGlyph or
 * TextFontLoaded loads the files and settles all the codes; later calls read that same cached
 * result. A file that cannot be used is skipped, so with no usable font the text still shows as
 * hollow boxes.
 */
#include "platform/machine/text_font.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>

namespace machine {

namespace {

// Codes 1-31 and 127 map to the pictures a text screen shows for them, not to control characters:
// 0x01 gives 0x263A, 0x7F gives 0x2302.
constexpr uint32_t kCp437Unicode[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Debian's console-setup-linux fonts: the VGA-style one first, then one
// that has the symbols of codes 1-31 and the half blocks it lacks.
constexpr const char* kFontFolder = "/usr/share/consolefonts/";
// The order is the priority: LoadTextFont takes a glyph from the first font that has the code
// point.
constexpr const char* kFontNames[] = {"Uni2-VGA16.psf.gz", "FullGreek-VGA16.psf.gz"};

// Code points tried when a font lacks the CP437 one itself.
uint32_t AlternativeCodePoint(uint32_t codePoint) {
  switch (codePoint) {
    case 0x25BA: return 0x25B6;  // black right-pointing pointer / triangle
    case 0x25C4: return 0x25C0;
    case 0x00A0: return 0x0020;
    // 0 stands for "no alternative"; LoadTextFont skips it.
    default: return 0;
  }
}

// Limits the unpacked size, since a small gzip file can expand to far more than its length on
// disk.
constexpr size_t kMaxFontBytes = 1 << 20;

// The caller must have checked that at + 3 is inside `bytes`. The casts come before the shifts so
// that a high top byte does not land in the sign bit of an int.
uint32_t ReadLe32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Expects 16 bytes per glyph, one per row. The 64-bit count keeps count * 16 from wrapping, and
// the range is checked before the resize, so a bad count allocates nothing.
bool CopyGlyphs(const std::vector<uint8_t>& bytes, size_t offset, uint64_t count, PsfFont& font,
                std::string& error) {
  if (offset + count * 16 > bytes.size()) {
    error = "glyphs run past the end of the file";
    return false;
  }
  font.glyphs.resize(count);
  for (uint64_t i = 0; i < count; ++i)
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset + i * 16), 16,
                font.glyphs[i].begin());
  return true;
}

// FindGlyph needs this order. The sort is stable so that, when several glyphs claim one code
// point, the lowest glyph number stays first and is the one found.
void Finish(PsfFont& font) {
  std::stable_sort(font.unicodeToGlyph.begin(), font.unicodeToGlyph.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Layout: a 4-byte header (magic, mode, glyph height), the glyphs, then for each glyph a list of
// 16-bit little-endian code points ended by 0xFFFF. ParsePsf has already checked that the header
// is there.
bool ParsePsf1(const std::vector<uint8_t>& bytes, PsfFont& font, std::string& error) {
  const uint8_t mode = bytes[2];
  if (bytes[3] != 16) {
    error = "not an 8x16 font";
    return false;
  }
  const uint32_t count = (mode & 0x01) ? 512 : 256;
  // Either bit announces a table. Without one the glyphs could not be looked up by code point, so
  // the font is refused.
  if ((mode & 0x06) == 0) {
    error = "no Unicode table";
    return false;
  }
  if (!CopyGlyphs(bytes, 4, count, font, error)) return false;
  // With 512 glyphs the table starts at 4 + 8192 = 8196.
  size_t at = 4 + size_t{count} * 16;
  for (uint32_t glyph = 0; glyph < count; ++glyph) {
    bool inSequence = false;
    for (;;) {
      if (at + 2 > bytes.size()) {
        error = "Unicode table cut short";
        return false;
      }
      const uint16_t value = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
      at += 2;
      if (value == 0xFFFF) break;
      if (value == 0xFFFE) {
        inSequence = true;  // combining sequences: not for single cells
        continue;
      }
      // After 0xFFFE the rest of this glyph's list is dropped; the flag starts afresh with the
      // next glyph.
      if (!inSequence) font.unicodeToGlyph.emplace_back(value, glyph);
    }
  }
  Finish(font);
  return true;
}

// One UTF-8 character at `at`; false on a malformed one.
bool DecodeUtf8(const std::vector<uint8_t>& bytes, size_t& at, size_t end, uint32_t& codePoint) {
  // The caller guarantees at < end.
  const uint8_t lead = bytes[at];
  int extra;
  if (lead < 0x80) {
    codePoint = lead;
    extra = 0;
  } else if ((lead & 0xE0) == 0xC0) {
    codePoint = lead & 0x1F;
    extra = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    codePoint = lead & 0x0F;
    extra = 2;
  } else if ((lead & 0xF8) == 0xF0) {
    codePoint = lead & 0x07;
    extra = 3;
  } else {
    // A continuation byte (0x80-0xBF) or 0xF8 and above cannot start a character.
    return false;
  }
  if (at + 1 + static_cast<size_t>(extra) > end) return false;
  // Each further byte adds six bits: E2 96 BA starts with 0x2, becomes 0x96, then 0x25BA.
  for (int i = 1; i <= extra; ++i) {
    const uint8_t next = bytes[at + static_cast<size_t>(i)];
    if ((next & 0xC0) != 0x80) return false;
    codePoint = codePoint << 6 | (next & 0x3F);
  }
  // `at` moves only on success, and then just past the character.
  at += 1 + static_cast<size_t>(extra);
  return true;
}

// Same plan as ParsePsf1, but with 32-bit header fields and a table in UTF-8, where the bytes 0xFE
// and 0xFF, which UTF-8 never uses, serve as the markers.
bool ParsePsf2(const std::vector<uint8_t>& bytes, PsfFont& font, std::string& error) {
  if (bytes.size() < 32) {
    error = "header cut short";
    return false;
  }
  const uint32_t headerSize = ReadLe32(bytes, 8);
  const uint32_t flags = ReadLe32(bytes, 12);
  const uint32_t count = ReadLe32(bytes, 16);
  const uint32_t charSize = ReadLe32(bytes, 20);
  const uint32_t height = ReadLe32(bytes, 24);
  const uint32_t width = ReadLe32(bytes, 28);
  if (width != 8 || height != 16 || charSize != 16) {
    error = "not an 8x16 font";
    return false;
  }
  if ((flags & 0x01) == 0) {
    error = "no Unicode table";
    return false;
  }
  // The header may be longer than the 32 bytes read here; the glyphs start where it says it ends.
  if (headerSize < 32 || count == 0 || count > 65536) {
    error = "bad header";
    return false;
  }
  if (!CopyGlyphs(bytes, headerSize, count, font, error)) return false;
  size_t at = size_t{headerSize} + size_t{count} * 16;
  const size_t end = bytes.size();
  for (uint32_t glyph = 0; glyph < count; ++glyph) {
    bool inSequence = false;
    for (;;) {
      if (at >= end) {
        error = "Unicode table cut short";
        return false;
      }
      if (bytes[at] == 0xFF) {
        ++at;
        break;
      }
      if (bytes[at] == 0xFE) {
        inSequence = true;
        ++at;
        continue;
      }
      uint32_t codePoint = 0;
      if (!DecodeUtf8(bytes, at, end, codePoint)) {
        error = "bad UTF-8 in the Unicode table";
        return false;
      }
      if (!inSequence) font.unicodeToGlyph.emplace_back(codePoint, glyph);
    }
  }
  Finish(font);
  return true;
}

// 0x7E draws the top and bottom edges in rows 2 and 13, 0x42 the two sides between them; the
// outermost columns and rows stay blank.
Glyph MakeHollowBox() {
  Glyph box{};
  box[2] = 0x7E;
  for (int row = 3; row < 13; ++row) box[static_cast<size_t>(row)] = 0x42;
  box[13] = 0x7E;
  return box;
}

// `loaded` means that at least one file was parsed; single codes may still be hollow boxes.
struct LoadedFont {
  std::array<Glyph, 256> glyphs{};
  bool loaded = false;
};

LoadedFont LoadTextFont() {
  LoadedFont result;
  std::vector<PsfFont> fonts;
  for (const std::string& path : TextFontFiles()) {
    PsfFont font;
    std::string error;
    // The error text is dropped: a missing or bad file only leaves fewer fonts to search.
    if (ReadPsfFile(path, font, error)) fonts.push_back(std::move(font));
  }
  result.loaded = !fonts.empty();
  for (int code = 0; code < 256; ++code) {
    Glyph& glyph = result.glyphs[static_cast<size_t>(code)];
    if (code == 0 || code == 0x20 || code == 0xFF) continue;  // blank cells
    // The box stays unless a font supplies something better below.
    glyph = HollowBoxGlyph();
    const uint32_t codePoint = Cp437ToUnicode(static_cast<uint8_t>(code));
    bool found = false;
    // Code points go outside and fonts inside, so an exact match in a later font beats an
    // alternative in an earlier one. Code 0x10 looks for 0x25BA in every font before trying
    // 0x25B6.
    for (uint32_t wanted : {codePoint, AlternativeCodePoint(codePoint)}) {
      if (wanted == 0) continue;
      for (const PsfFont& font : fonts) {
        const int index = FindGlyph(font, wanted);
        if (index >= 0) {
          glyph = font.glyphs[static_cast<size_t>(index)];
          found = true;
          break;
        }
      }
      if (found) break;
    }
  }
  return result;
}

const LoadedFont& TheFont() {
  // Loaded on first use and kept until the program ends; font files changed after that are not
  // noticed.
  static const LoadedFont font = LoadTextFont();
  return font;
}

}  // namespace

const std::vector<std::string>& TextFontFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> paths;
    for (const char* name : kFontNames) paths.push_back(std::string(kFontFolder) + name);
    return paths;
  }();
  return files;
}

const Glyph& HollowBoxGlyph() {
  static const Glyph box = MakeHollowBox();
  return box;
}

uint32_t Cp437ToUnicode(uint8_t code) { return kCp437Unicode[code]; }

// Returns -1 when the font lacks the code point. The table must be sorted, as Finish leaves it.
int FindGlyph(const PsfFont& font, uint32_t codePoint) {
  auto found = std::lower_bound(font.unicodeToGlyph.begin(), font.unicodeToGlyph.end(), codePoint,
                                [](const auto& entry, uint32_t value) { return entry.first < value; });
  if (found == font.unicodeToGlyph.end() || found->first != codePoint) return -1;
  return static_cast<int>(found->second);
}

bool ParsePsf(const std::vector<uint8_t>& bytes, PsfFont& font, std::string& error) {
  // Clears what an earlier parse left, because the parsers append to the table. After a failure
  // the font may be partly filled and must not be used.
  font = PsfFont{};
  if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) return ParsePsf1(bytes, font, error);
  if (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A && bytes[3] == 0x86)
    return ParsePsf2(bytes, font, error);
  error = "not a PSF font";
  return false;
}

bool ReadPsfFile(const std::string& path, PsfFont& font, std::string& error) {
  // gzread passes plain files through unchanged.
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[16384];
  int got;
  // gzread returns 0 at the end of the data and a negative number on an error, so `got` tells the
  // two apart after the loop.
  while ((got = gzread(file, chunk, sizeof chunk)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > kMaxFontBytes) {
      gzclose(file);
      error = path + " is too large for a console font";
      return false;
    }
  }
  const bool readFailed = got < 0;
  gzclose(file);
  if (readFailed) {
    error = "cannot read " + path;
    return false;
  }
  if (!ParsePsf(bytes, font, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

const Glyph& TextGlyph(uint8_t code) { return TheFont().glyphs[code]; }

bool TextFontLoaded() { return TheFont().loaded; }

}  // namespace machine
