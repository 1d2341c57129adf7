/*
 * Builds the 256 glyphs of the text screen from PSF console fonts, once, at the first call that
 * needs them. ReadPsfFile reads a file's bytes and ParsePsf turns them into glyphs and a sorted
 * table from code point to glyph. LoadTextGlyphs then looks up each character code in the fonts in
 * the order of their files, and a code found in none of them gets a hollow box. TextGlyph and
 * TextFontLoaded both answer from that one cached result.
 */
#include "platform/machine/video/text_font.h"

#ifndef __EMSCRIPTEN__
#include <zlib.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "board/core/cp437.h"

namespace machine {

namespace {

// Debian's console-setup-linux fonts: the VGA-style one first, then one
// that has the symbols of codes 1-31 and the half blocks it lacks. The
// browser build carries them unpacked in its data package.
#ifdef __EMSCRIPTEN__
constexpr const char* kFontFolder = "/fonts/";
constexpr const char* kFontNames[] = {"Uni2-VGA16.psf", "FullGreek-VGA16.psf"};
#else
constexpr const char* kFontFolder = "/usr/share/consolefonts/";
constexpr const char* kFontNames[] = {"Uni2-VGA16.psf.gz", "FullGreek-VGA16.psf.gz"};
#endif

// Code points tried when a font lacks the CP437 one itself.
uint32_t AlternativeCodePoint(uint32_t codePoint) {
  switch (codePoint) {
    case 0x25BA: return 0x25B6;  // black right-pointing pointer / triangle
    case 0x25C4: return 0x25C0;
    case 0x00A0: return 0x0020;
    // 0 stands for no alternative; LoadTextGlyphs skips it.
    default: return 0;
  }
}

// Checked against the unpacked size after each chunk, so a small packed file cannot grow without
// limit in memory.
constexpr size_t kMaxFontBytes = 1 << 20;

// Put together byte by byte, so the result does not depend on the machine's byte order. The caller
// makes sure that four bytes are there.
uint32_t ReadLe32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The size is checked before anything is resized or copied. A PSF1 font of 256 glyphs needs 4 +
// 256 * 16 = 4100 bytes before its Unicode table.
bool CopyGlyphs(const std::vector<uint8_t>& bytes, size_t offset, uint64_t count, PsfFont& font, std::string& error) {
  if (offset + count * 16 > bytes.size()) {
    error = "glyphs run past the end of the file";
    return false;
  }
  font.glyphs.resize(count);
  for (uint64_t i = 0; i < count; ++i)
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset + i * 16), 16, font.glyphs[i].begin());
  return true;
}

// FindGlyph searches by halves and needs this order. The sort is stable, so a code point listed
// for several glyphs finds the one that comes first in the file.
void Finish(PsfFont& font) {
  std::stable_sort(font.unicodeToGlyph.begin(), font.unicodeToGlyph.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

bool ParsePsf1(const std::vector<uint8_t>& bytes, PsfFont& font, std::string& error) {
  const uint8_t mode = bytes[2];
  // The glyph's size in bytes; at one byte a row, 16 means 16 rows. ParsePsf has already made sure
  // of the four header bytes.
  if (bytes[3] != 16) {
    error = "not an 8x16 font";
    return false;
  }
  const uint32_t count = (mode & 0x01) ? 512 : 256;
  // Either bit announces a table. Without one there is no telling which glyph belongs to which
  // character, so the font is refused.
  if ((mode & 0x06) == 0) {
    error = "no Unicode table";
    return false;
  }
  if (!CopyGlyphs(bytes, 4, count, font, error)) return false;
  size_t at = 4 + size_t{count} * 16;
  // The table has one list for each glyph, in glyph order, ended by 0xFFFF. From 0xFFFE on, the
  // rest of a list is read but not kept: 0041 FFFE 0041 030A FFFF maps only U+0041.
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
      if (!inSequence) font.unicodeToGlyph.emplace_back(value, glyph);
    }
  }
  Finish(font);
  return true;
}

// One UTF-8 character at `at`; false on a malformed one.
bool DecodeUtf8(const std::vector<uint8_t>& bytes, size_t& at, size_t end, uint32_t& codePoint) {
  // Needs `at` < `end`, and moves `at` only on success. E2 96 BA gives 0x02, then 0x96, then
  // 0x25BA, six bits being added by each further byte.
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
    return false;
  }
  // Checked before the following bytes are read, since a lead byte may be the last one in the
  // file.
  if (at + 1 + static_cast<size_t>(extra) > end) return false;
  for (int i = 1; i <= extra; ++i) {
    const uint8_t next = bytes[at + static_cast<size_t>(i)];
    if ((next & 0xC0) != 0x80) return false;
    codePoint = codePoint << 6 | (next & 0x3F);
  }
  at += 1 + static_cast<size_t>(extra);
  return true;
}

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
  // The file states its own header size, and the glyphs start there, so it may be more than 32 but
  // not less.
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
      // 0xFF and 0xFE never occur in UTF-8, so as single bytes they can end a list and start the
      // sequences without being taken for characters.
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

// Rows 2 and 13 are six pixels wide (0x7E) and the rows between have only the two sides (0x42),
// which leaves a margin all round the cell.
Glyph MakeHollowBox() {
  Glyph box{};
  box[2] = 0x7E;
  for (int row = 3; row < 13; ++row) box[static_cast<size_t>(row)] = 0x42;
  box[13] = 0x7E;
  return box;
}

struct LoadedFont {
  GlyphTable glyphs{};
  bool loaded = false;
};

// The files are read at the first call only. The result is kept even when no font could be read,
// so there is no second try while the program runs.
const LoadedFont& TheFont() {
  static const LoadedFont font = [] {
    LoadedFont loaded;
    loaded.glyphs = LoadTextGlyphs(TextFontFiles(), loaded.loaded);
    return loaded;
  }();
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

GlyphTable LoadTextGlyphs(const std::vector<std::string>& files, bool& anyRead) {
  std::vector<PsfFont> fonts;
  for (const std::string& path : files) {
    PsfFont font;
    std::string error;
    // A font that cannot be read or parsed is passed over and its message dropped; the others
    // still serve.
    if (ReadPsfFile(path, font, error)) fonts.push_back(std::move(font));
  }
  anyRead = !fonts.empty();
  GlyphTable glyphs{};
  for (int code = 0; code < 256; ++code) {
    Glyph& glyph = glyphs[static_cast<size_t>(code)];
    if (code == 0 || code == 0x20 || code == 0xFF) continue;  // blank cells
    // Set beforehand, so it stays when the search below finds nothing.
    glyph = HollowBoxGlyph();
    const auto codePoint = static_cast<uint32_t>(board::cp437::ToUnicode(static_cast<uint8_t>(code)));
    bool found = false;
    // The exact code point is tried in all the fonts before the alternative is tried in any. If
    // only the second font has U+25BA, its glyph wins over U+25B6 in the first.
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
  return glyphs;
}

const Glyph& HollowBoxGlyph() {
  static const Glyph box = MakeHollowBox();
  return box;
}

int FindGlyph(const PsfFont& font, uint32_t codePoint) {
  auto found = std::lower_bound(font.unicodeToGlyph.begin(), font.unicodeToGlyph.end(), codePoint,
                                [](const auto& entry, uint32_t value) { return entry.first < value; });
  if (found == font.unicodeToGlyph.end() || found->first != codePoint) return -1;
  return static_cast<int>(found->second);
}

// Starts from an empty font, so nothing of an earlier parse remains. After a false return `font`
// may be partly filled and is not to be used.
bool ParsePsf(const std::vector<uint8_t>& bytes, PsfFont& font, std::string& error) {
  font = PsfFont{};
  if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) return ParsePsf1(bytes, font, error);
  if (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A && bytes[3] == 0x86)
    return ParsePsf2(bytes, font, error);
  error = "not a PSF font";
  return false;
}

namespace {

#ifdef __EMSCRIPTEN__
// No zlib in the browser build: its fonts are unpacked at build time.
bool ReadFontBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  uint8_t chunk[16384];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > kMaxFontBytes) {
      std::fclose(file);
      error = path + " is too large for a console font";
      return false;
    }
  }
  // fread gives 0 both at the end and on an error, so the two are told apart here, while the file
  // is still open.
  const bool readFailed = std::ferror(file) != 0;
  std::fclose(file);
  if (readFailed) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}
#else
bool ReadFontBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  // gzread passes plain files through unchanged.
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  uint8_t chunk[16384];
  int got;
  while ((got = gzread(file, chunk, sizeof chunk)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > kMaxFontBytes) {
      gzclose(file);
      error = path + " is too large for a console font";
      return false;
    }
  }
  // gzread gives 0 at the end and a negative number on an error, so `got` alone tells which one
  // ended the loop.
  const bool readFailed = got < 0;
  gzclose(file);
  if (readFailed) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}
#endif

}  // namespace

bool ReadPsfFile(const std::string& path, PsfFont& font, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadFontBytes(path, bytes, error)) return false;
  if (!ParsePsf(bytes, font, error)) {
    // ParsePsf does not know the path, so it is added here; the messages of ReadFontBytes name it
    // already.
    error = path + ": " + error;
    return false;
  }
  return true;
}

// A uint8_t cannot index past the 256 glyphs, and the reference stays good because the table is
// static and const.
const Glyph& TextGlyph(uint8_t code) { return TheFont().glyphs[code]; }

// Loads the fonts if nothing has yet. True means that at least one file was read, not that every
// code has a glyph of its own.
bool TextFontLoaded() { return TheFont().loaded; }

}  // namespace machine
