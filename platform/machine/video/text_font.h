// The 8x16 text-mode font for code page 437, read at run time from the
// host's console fonts (PSF1 or PSF2, gzip-compressed or not).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace machine {

// Sixteen rows of eight pixels, bit 7 the leftmost.
using Glyph = std::array<uint8_t, 16>;

// The glyph for CP437 `code`. Codes the fonts lack, and every code when no
// font can be read at all, show a hollow box; 0, 32 and 255 are blank.
const Glyph& TextGlyph(uint8_t code);
// False when no font file could be read and every glyph is a hollow box.
bool TextFontLoaded();

// The font files tried, in this order, glyph by glyph.
const std::vector<std::string>& TextFontFiles();

// The 256 glyphs taken from `files` in that order; `anyRead` tells whether
// any of them could be read. TextGlyph uses it with TextFontFiles().
using GlyphTable = std::array<Glyph, 256>;
GlyphTable LoadTextGlyphs(const std::vector<std::string>& files, bool& anyRead);

// A PSF font reduced to what the text page needs: its 8x16 glyphs and the
// Unicode code points each glyph stands for.
struct PsfFont {
  std::vector<Glyph> glyphs;
  std::vector<std::pair<uint32_t, uint32_t>> unicodeToGlyph;  // sorted by code point
};

// Parses PSF1 or PSF2 bytes (not compressed). False with `error` when the
// bytes are not an 8x16 PSF with a Unicode table.
bool ParsePsf(const std::vector<uint8_t>& bytes, PsfFont& font, std::string& error);
// Reads a PSF file, gzip-compressed or plain.
bool ReadPsfFile(const std::string& path, PsfFont& font, std::string& error);
// The glyph number standing for `codePoint`, or -1.
int FindGlyph(const PsfFont& font, uint32_t codePoint);

// The box shown for a glyph no font has.
const Glyph& HollowBoxGlyph();

}  // namespace machine
