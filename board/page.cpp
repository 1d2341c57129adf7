/*
 * Turns the game's data files into a set of colours, and those colours with a list of entries into
 * one HTML string. LoadLook reads the palette and the backdrop picture and gives a Look, which
 * RenderTablePage then combines with a PageView. Nothing is kept between calls, so a Look can
 * serve many pages. Visible text is drawn as SVG pixels with a hidden plain copy beside it, and
 * entry text goes into the markup through EscapeHtml.
 */
#include "board/page.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "board/font.h"

namespace board {

namespace {

// A file that cannot be opened gives an empty string, which the callers catch with their tests of
// the size.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The 8-bit picture rows of a PCX file (RLE: b >= 192 is a run of b - 192).
std::vector<uint8_t> DecodePcx(const std::string& file) {
  std::vector<uint8_t> pixels;
  if (file.size() < 128) return pixels;
  // Header words are little-endian; the casts to unsigned keep bytes from 128 up from spreading
  // their sign into the result.
  auto word = [&](size_t at) { return static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8; };
  // Last row minus first row plus one, so 0 and 199 give 200. The mask keeps the low eight bits,
  // which also bounds the count if the header's rows are reversed.
  const size_t rows = static_cast<size_t>(word(10) - word(6) + 1) & 0xFF;
  const size_t perRow = static_cast<size_t>(word(66));
  const size_t want = rows * perRow;
  // Decoding ends at the wanted size or at the end of the file. A last run may pass that size, and
  // a short file gives fewer pixels, so the result's length is not exactly `want`.
  for (size_t at = 128; at < file.size() && pixels.size() < want;) {
    const auto b = static_cast<uint8_t>(file[at++]);
    if (b >= 192) {
      // A run byte at the very end has no value byte after it.
      if (at >= file.size()) break;
      pixels.insert(pixels.end(), b - 192u, static_cast<uint8_t>(file[at++]));
    } else {
      pixels.push_back(b);
    }
  }
  return pixels;
}

// Reduces a palette byte to the 6 bits of a VGA component and spreads that over 0..255 with
// rounding: 128 gives 32, then (32 * 255 + 31) / 63 = 130, written as 82. 252 gives 63 and so 255.
// The palette must hold three bytes for the index asked for.
std::string Colour(const std::string& palette, int index) {
  auto component = [&](int c) {
    const int six = static_cast<uint8_t>(palette[static_cast<size_t>(index * 3 + c)]) / 4;
    return (six * 255 + 31) / 63;
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", component(0), component(1), component(2));
  return text;
}

// Text in the game's font as an SVG of its pixels, one unit a pixel, cells
// 6 wide as the game draws them; the text itself goes beside it for
// readers and search.
std::string PixelText(std::string_view text, const std::string& colour) {
  // Each set pixel becomes a closed unit square. Character k starts at x = 6k + 1, so the second
  // one's left column is at 7, and the blank unit before it separates the letters.
  std::string path;
  for (size_t k = 0; k < text.size(); ++k) {
    const char* const* rows = GlyphRows(static_cast<uint8_t>(text[k]));
    // A character without a glyph still takes its cell, since positions come from k and not from
    // what was drawn.
    if (rows == nullptr) continue;
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j)
        if (rows[i][j] == '#')
          path += "M" + std::to_string(6 * k + 1 + static_cast<size_t>(j)) + " " + std::to_string(i + 1) + "h1v1h-1z";
  }
  // At least 1, because a viewBox of zero width switches the drawing off. The shown size is three
  // times the units: the height of 7 becomes 21.
  const std::string width = std::to_string(std::max<size_t>(1, 6 * text.size()));
  const std::string shown = std::to_string(3 * std::max<size_t>(1, 6 * text.size()));
  return "<svg class=\"px\" viewBox=\"0 0 " + width + " 7\" width=\"" + shown + "\" height=\"21\" aria-hidden=\"true\"><path fill=\"" + colour + "\" d=\"" + path + "\"/></svg>";
}

// The SVG is hidden from screen readers and the span from sight, so each kind of reader meets the
// text once.
std::string Cell(std::string_view text, const std::string& colour, const char* css) {
  return std::string("<td class=\"") + css + "\">" + PixelText(text, colour) + "<span class=\"t\">" +
         EscapeHtml(text) + "</span></td>";
}

}  // namespace

Look LoadLook(const std::filesystem::path& dataDir) {
  Look look;
  const std::string face = ReadAll(dataDir / "face.mif");
  // The palette is taken from a fixed place, bytes 63824 to 64591, so a shorter file leaves the
  // whole Look at its defaults.
  if (face.size() < 64592) return look;
  const std::string palette = face.substr(64592 - 768, 768);
  for (int i = 0; i < 10; ++i) look.rows[static_cast<size_t>(i)] = Colour(palette, 22 + i);
  look.title = Colour(palette, 14);
  // The game shows the backdrop inverted.
  std::array<size_t, 256> counts{};
  for (uint8_t p : DecodePcx(ReadAll(dataDir / "tausta.pcx"))) ++counts[255 - p];
  // One pass keeps the two commonest colours. With counts 5, 9, 7 for colours 0, 1, 2, colour 1
  // takes first place and pushes 0 to second, then 2 replaces 0. On a tie the lower index keeps
  // its place.
  int first = 0, second = 1;
  for (int i = 0; i < 256; ++i) {
    if (counts[static_cast<size_t>(i)] > counts[static_cast<size_t>(first)]) {
      second = first;
      first = i;
    } else if (i != first && counts[static_cast<size_t>(i)] > counts[static_cast<size_t>(second)]) {
      second = i;
    }
  }
  look.backdrop = Colour(palette, first);
  look.backdropDark = Colour(palette, second);
  return look;
}

// Works character by character, so the ampersands it adds are not escaped again. Both kinds of
// quote are covered, which makes the result fit for attribute values too.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string RenderTablePage(const Look& look, const PageView& view) {
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
          "<title>vuro taplimo! world table</title><style>\n";
  // The hiscore screen: the names and scores in the 5 x 5 font, each row
  // in its palette colour, over the backdrop's colours; a pixel 3 wide.
  html += "body{margin:0;min-height:100vh;background:linear-gradient(" + look.backdrop + "," + look.backdropDark +
          ");color:" + look.rows[0] +
          ";font:14px/1.4 monospace;display:flex;justify-content:center}\n"
          "main{padding:2em 1em;max-width:48em;width:100%}h1{margin:0 0 1em}\n"
          "svg.px{shape-rendering:crispEdges;vertical-align:middle}\n"
          ".t{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%);white-space:pre}\n"
          "table{border-collapse:collapse;width:100%}td,th{padding:.2em .6em;text-align:left;white-space:nowrap}"
          "td.score,th.score{text-align:right}a{color:inherit}\nnav{margin-top:1em;display:flex;gap:1em}\n";
  for (int i = 0; i < 10; ++i)
    html += "tr.c" + std::to_string(i) + "{color:" + look.rows[static_cast<size_t>(i)] + "}\n";
  html += "</style></head><body><main>\n<h1>" + PixelText("WORLD TABLE", look.title) +
          "<span class=\"t\">vuro taplimo! world table</span></h1>\n";
  html += "<p>" + std::to_string(view.total) + (view.total == 1 ? " entry" : " entries") +
          ", each proven by replaying its game.</p>\n";
  html += "<table><thead><tr><th>rank</th><th class=\"score\">score</th><th>name</th><th>played</th><th></th></tr>"
          "</thead><tbody>\n";
  for (const StoredEntry& entry : view.entries) {
    const std::string id = std::to_string(entry.id);
    // Colours repeat every ten ranks: 1 and 11 both take row 0. Ranks must start at 1, since 0
    // would give a negative index.
    const std::string& colour = look.rows[static_cast<size_t>((entry.rank - 1) % 10)];
    html += "<tr class=\"c" + std::to_string((entry.rank - 1) % 10) + "\">" +
            Cell(std::to_string(entry.rank), colour, "rank") + Cell(std::to_string(entry.score), colour, "score") +
            Cell(entry.name, colour, "name") + "<td>" + EscapeHtml(entry.played.substr(0, 16)) + "</td><td>";
    if (view.watchable) html += "<a href=\"/play/?replay=" + id + "\">watch</a> ";
    html += "<a href=\"/api/entries/" + id + "/replay\">replay</a></td></tr>\n";
  }
  html += "</tbody></table>\n<nav>";
  if (view.page > 1) html += "<a href=\"/?page=" + std::to_string(view.page - 1) + "\">previous</a>";
  // Strictly less, so that a full last page has no next link: with 20 a page, page 2 of 40 entries
  // ends the table, while 41 entries lead on to page 3.
  if (view.page * view.pageSize < view.total) html += "<a href=\"/?page=" + std::to_string(view.page + 1) + "\">next</a>";
  html += "</nav>\n</main></body></html>\n";
  return html;
}

}  // namespace board
