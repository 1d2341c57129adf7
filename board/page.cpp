/*
 * Builds the board's web pages and its icon as strings, in colours taken from the game's data
 * files. LoadLook turns the palette and the backdrop into a Look; the page functions take that and
 * a view filled by the caller, and read no file or store themselves. Each page starts with Head,
 * which leaves the main element open, and closes it itself at the end. Names are drawn twice, as
 * pixels in an SVG and as hidden escaped text. Text from entries must go through EscapeHtml before
 * it enters the HTML.
 */
#include "board/page.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include "board/core/dac_colour.h"
#include "board/core/data_files.h"
#include "board/core/pcx_rows.h"
#include "board/font.h"

namespace board {

namespace {

// A file that cannot be opened gives an empty string, so callers notice it by the size.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pixels of a PCX file, decoded as the game decodes it; what a short
// file holds.
std::vector<uint8_t> DecodePcx(const std::string& file) {
  std::vector<uint8_t> pixels;
  if (file.size() < kPcxHeaderBytes) return pixels;
  const auto* header = reinterpret_cast<const uint8_t*>(file.data());
  size_t at = kPcxHeaderBytes;
  // The decoder pulls bytes through the first callback, which gives nullopt at the end of the
  // file, and hands pixels to the other two: one for a single pixel, one for a run, where a count
  // of 5 appends the value five times.
  DecodePcxRuns(
      PcxRows(header), PcxBytesPerLine(header),
      [&]() -> std::optional<uint8_t> {
        if (at >= file.size()) return std::nullopt;
        return static_cast<uint8_t>(file[at++]);
      },
      [&](uint8_t value) { pixels.push_back(value); },
      [&](uint8_t value, uint32_t count) { pixels.insert(pixels.end(), count, value); });
  return pixels;
}

std::string Colour(const std::string& palette, int index) {
  // The file's palette is 8-bit; the game gives the DAC its top six bits.
  auto component = [&](int c) {
    // The inner cast comes first because char may be signed: the byte 0xFC must divide as 252,
    // giving 63, and not as -4. Three bytes make a colour, so index 14 reads bytes 42 to 44.
    return DacTo8Bit(static_cast<uint8_t>(static_cast<uint8_t>(palette[static_cast<size_t>(index * 3 + c)]) / 4));
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", component(0), component(1), component(2));
  return text;
}

// Text in the game's font as an SVG of its pixels, one unit a pixel, cells
// 6 wide as the game draws them; the text itself goes beside it for
// readers and search.
std::string PixelText(std::string_view text, const std::string& colour) {
  // Each lit pixel becomes a closed unit square in one path. Column 0 of a cell and row 0 stay
  // blank as spacing: the top left pixel of the second character (k = 1) is at x = 6 + 1 + 0 = 7,
  // y = 1.
  std::string path;
  for (size_t k = 0; k < text.size(); ++k) {
    const char* const* rows = GlyphRows(static_cast<uint8_t>(text[k]));
    // A character without a glyph leaves a blank cell; the ones after it keep their places, since
    // x is counted from k.
    if (rows == nullptr) continue;
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j)
        if (rows[i][j] == '#')
          path += "M" + std::to_string(6 * k + 1 + static_cast<size_t>(j)) + " " + std::to_string(i + 1) + "h1v1h-1z";
  }
  // Held to at least 1 because an SVG whose viewBox has no width is not drawn. The shown size is
  // three times the units: two characters are 12 units and 36 pixels wide, and the height of 7
  // becomes 21.
  const std::string width = std::to_string(std::max<size_t>(1, 6 * text.size()));
  const std::string shown = std::to_string(3 * std::max<size_t>(1, 6 * text.size()));
  return "<svg class=\"px\" viewBox=\"0 0 " + width + " 7\" width=\"" + shown +
         "\" height=\"21\" aria-hidden=\"true\"><path fill=\"" + colour + "\" d=\"" + path + "\"/></svg>";
}

std::string Cell(std::string_view text, const std::string& colour, const char* css) {
  return std::string("<td class=\"") + css + "\">" + PixelText(text, colour) + "<span class=\"t\">" + EscapeHtml(text) +
         "</span></td>";
}

}  // namespace

Look LoadLook(const std::filesystem::path& dataDir) {
  Look look;
  const std::string face = ReadAll(dataDir / kPaletteFile);
  // A missing or short palette file leaves the Look with its default values; this also keeps the
  // substr below within the file.
  if (face.size() < kPaletteEnd) return look;
  const std::string palette = face.substr(kPaletteEnd - kPaletteBytes, kPaletteBytes);
  for (int i = 0; i < 10; ++i) look.rows[static_cast<size_t>(i)] = Colour(palette, 22 + i);
  look.title = Colour(palette, 14);
  // The game shows the backdrop inverted.
  std::array<size_t, 256> counts{};
  // Counted by the colour shown and not by the one stored: a pixel of 0 counts for 255.
  for (uint8_t p : DecodePcx(ReadAll(dataDir / kBackdropPicture))) ++counts[255 - p];
  // Finds the two commonest colours in one pass. With counts of 5, 9 and 7 for colours 0, 1 and 2,
  // colour 1 takes first and pushes 0 to second, then 2 replaces 0. The test against first matters
  // at i = 0, where colour 0 would otherwise become second as well. Without a backdrop the counts
  // are all 0 and colours 0 and 1 remain.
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

// Both kinds of quote are replaced too, so the result fits in an attribute's value as well as
// between tags.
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

namespace {

// The head every page shares: the hiscore screen's look (the names and
// scores in the 5 x 5 font, each row in its palette colour, over the
// backdrop's colours; a pixel 3 wide, 2 on a phone), the icon, and `more`
// (a page's own tags).
std::string Head(const Look& look, const std::string& title, const std::string& more) {
  // The title is escaped here but `more` goes in as it stands, so whoever builds it must escape
  // the text in it.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" +
      EscapeHtml(title) +
      "</title>"
      "<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">" +
      more + "<style>\n";
  html += "body{margin:0;min-height:100vh;background:linear-gradient(" + look.backdrop + "," + look.backdropDark +
          ");color:" + look.rows[0] +
          ";font:14px/1.4 monospace;display:flex;justify-content:center}\n"
          "main{padding:2em 1em;max-width:48em;width:100%;box-sizing:border-box;overflow-wrap:anywhere}"
          "h1{margin:0 0 1em}\n"
          "svg.px{shape-rendering:crispEdges;vertical-align:middle}\n"
          ".t{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%);white-space:pre}\n"
          "table{border-collapse:collapse;width:100%}td,th{padding:.2em .6em;text-align:left;white-space:nowrap}"
          "td.score,th.score{text-align:right}a{color:inherit}\nnav{margin-top:1em;display:flex;gap:1em;"
          "flex-wrap:wrap}\n.fp{opacity:.7;font-size:.85em}tr.you td{outline:1px dotted}\n"
          "img.shot{display:block;image-rendering:pixelated;max-width:100%;height:auto}td.shot{padding:.1em .6em}\n"
          // A phone of 360 px: smaller pixels, names that wrap, no date.
          "@media (max-width:600px){svg.px{height:14px;width:auto;max-width:100%}td,th{padding:.2em .3em;"
          "white-space:normal}th{overflow-wrap:normal}.wide{display:none}main{padding:1em .5em}}\n";
  // The classes c0 to c9 are the ones the table rows choose by (rank - 1) % 10.
  for (int i = 0; i < 10; ++i)
    html += "tr.c" + std::to_string(i) + "{color:" + look.rows[static_cast<size_t>(i)] + "}\n";
  return html + "</style></head><body><main>\n";
}

std::string Top(const Look& look, const std::string& shown, const std::string& text) {
  return "<h1>" + PixelText(shown, look.title) + "<span class=\"t\">" + EscapeHtml(text) + "</span></h1>\n";
}

std::string Links(bool watchable) {
  std::string html = "<nav><a href=\"/\">world table</a>";
  if (watchable) html += "<a href=\"/play/\">play now</a>";
  return html + "</nav>\n";
}

// The watch link starts at the signature where its moment is known: the
// moment the picture shows.
std::string Watch(const StoredEntry& entry, bool watchable) {
  const std::string id = std::to_string(entry.id);
  std::string html;
  // The ampersand is written as an entity because it stands in an attribute. A signature at
  // 1500000000 ns adds t=1.5; without a known moment the link carries the entry's number alone.
  if (watchable)
    html += "<a href=\"/play/?replay=" + id + (entry.signedNs ? "&amp;t=" + MomentSeconds(*entry.signedNs) : "") +
            "\">watch</a> ";
  return html + "<a href=\"/api/entries/" + id + "/replay\">replay</a>";
}

// The row's player: a link to their page, the key's fingerprint where the
// name alone would not tell them apart.
std::string PlayerLink(const StoredEntry& entry, bool fingerprint) {
  if (!entry.player) return "";
  std::string html = "<a href=\"/players/" + EscapeHtml(*entry.player) + "\">player</a>";
  if (fingerprint) html += " <span class=\"fp\">" + EscapeHtml(Fingerprint(*entry.player)) + "</span>";
  return html;
}

// The first 16 characters, which in an ISO timestamp reach to the minutes; a shorter text is shown
// whole.
std::string PlayedDate(const StoredEntry& entry) { return EscapeHtml(entry.played.substr(0, 16)); }

// Marks the rows of the key the page (the browser build on this site)
// keeps: the viewer's own.
constexpr const char* kMarkMine =
    "<script>try{var k=JSON.parse(localStorage.getItem('vuro-player-key')||'null');"
    "if(k&&k.x)document.querySelectorAll('tr[data-player]').forEach(function(r){"
    "if(r.getAttribute('data-player')===k.x){r.classList.add('you');"
    "r.lastElementChild.insertAdjacentText('beforeend',' (you)');}});}catch(e){}</script>\n";

// The small picture of a row: 320x200 shown at a quarter, loaded as it
// scrolls into view; it opens the entry's page, where it is shown whole.
std::string Thumbnail(const StoredEntry& entry) {
  // A row without a picture gets an empty cell. Otherwise the fixed width and height hold the
  // place, so the table does not jump as pictures load.
  if (!entry.picture) return "";
  return "<a href=\"/entries/" + std::to_string(entry.id) + "\"><img class=\"shot\" src=\"" + PictureUrl(entry.id) +
         "\" width=\"80\" height=\"50\" loading=\"lazy\" decoding=\"async\" alt=\"the screen as " +
         EscapeHtml(entry.name.empty() ? std::string("this entry") : entry.name) + " signed\"></a>";
}

}  // namespace

std::string PictureUrl(int64_t entryId) { return "/api/entries/" + std::to_string(entryId) + "/picture.png"; }

// Writes nanoseconds as decimal seconds with integer arithmetic, so no digit is lost to rounding:
// 1500000000 gives 1.5 and 2000000000 gives 2. A negative moment counts as 0.
std::string MomentSeconds(int64_t ns) {
  if (ns < 0) ns = 0;
  std::string text = std::to_string(ns / 1000000000);
  std::string fraction = std::to_string(ns % 1000000000);
  // The remainder needs its leading zeros back: 2000000007 leaves 7, which must become 000000007
  // and not read as 2.7.
  fraction.insert(0, 9 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

// A short form for telling keys apart by eye; two keys can share it, so links use the whole key.
std::string Fingerprint(const std::string& key) { return key.substr(0, 8); }

std::string RenderTablePage(const Look& look, const PageView& view) {
  std::string html = Head(look, "vuro taplimo! world table", "");
  html += Top(look, "WORLD TABLE", "vuro taplimo! world table");
  const std::string per = view.perGame ? "&amp;per=game" : "";
  html += "<p>" + std::to_string(view.total) +
          (view.perGame ? (view.total == 1 ? " game" : " games") : (view.total == 1 ? " player" : " players")) +
          ", each entry proven by replaying its game. " +
          (view.perGame ? "Every game; <a href=\"/\">one row per player</a>."
                        : "Each player's best; <a href=\"/?per=game\">every game</a>.") +
          (view.watchable ? " <a href=\"/play/\">Play now</a>." : "") + "</p>\n";
  // Names two rows of the page share, so their keys' fingerprints show.
  std::vector<std::string> names, shared;
  for (const StoredEntry& entry : view.entries) {
    // A name goes into shared from its second appearance on. A third adds it again, which does no
    // harm as the list is only searched. Only this page's rows are compared, so a namesake on
    // another page brings out no fingerprint.
    if (std::find(names.begin(), names.end(), entry.name) != names.end()) shared.push_back(entry.name);
    names.push_back(entry.name);
  }
  html += std::string("<table><thead><tr><th>") + (view.perGame ? "rank" : "<span class=\"wide\">player </span>rank") +
          "</th><th class=\"score\">score</th><th>name</th><th class=\"wide\">played</th><th>signed</th>"
          "<th></th></tr></thead><tbody>\n";
  for (const StoredEntry& entry : view.entries) {
    const std::string id = std::to_string(entry.id);
    // Ranks must start at 1: rank 1 takes colour 0, rank 10 colour 9, and rank 11 starts over at
    // 0. A rank of 0 would index before the array.
    const std::string& colour = look.rows[static_cast<size_t>((entry.rank - 1) % 10)];
    const bool tell = std::find(shared.begin(), shared.end(), entry.name) != shared.end();
    html += "<tr class=\"c" + std::to_string((entry.rank - 1) % 10) + "\"" +
            (entry.player ? " data-player=\"" + EscapeHtml(*entry.player) + "\"" : "") + ">" +
            Cell(std::to_string(entry.rank), colour, "rank") + Cell(std::to_string(entry.score), colour, "score") +
            Cell(entry.name, colour, "name") + "<td class=\"wide\">" + PlayedDate(entry) + "</td><td class=\"shot\">" +
            Thumbnail(entry) + "</td><td>" + "<a href=\"/entries/" + id + "\">entry</a> " +
            Watch(entry, view.watchable) + " " + PlayerLink(entry, tell) + "</td></tr>\n";
  }
  html += "</tbody></table>\n<nav>";
  if (view.page > 1) html += "<a href=\"/?page=" + std::to_string(view.page - 1) + per + "\">previous</a>";
  // There is a next page while the rows up to the end of this one are fewer than the total: with
  // 50 a page and 120 rows, page 2 ends at 100 and has one, page 3 has none.
  if (view.page * view.pageSize < view.total)
    html += "<a href=\"/?page=" + std::to_string(view.page + 1) + per + "\">next</a>";
  html += "</nav>\n";
  // Must follow the table: the script runs as soon as it is parsed and finds only the rows already
  // there.
  html += kMarkMine;
  html += "</main></body></html>\n";
  return html;
}

std::string RenderPlayerPage(const Look& look, const PlayerView& view) {
  // The first game is taken as the best, so the list must come best first. It must not be empty
  // either: at(0) throws std::out_of_range, and the caller has to handle an unknown player before
  // this.
  const StoredEntry& best = view.games.games.at(0);
  const std::string title = best.name + " (" + Fingerprint(view.key) + ") on the vuro taplimo! world table";
  std::string html = Head(look, title, "");
  html += Top(look, best.name, best.name);
  html += "<p>Player <span class=\"fp\">" + EscapeHtml(view.key) + "</span>: " + std::to_string(view.games.total) +
          (view.games.total == 1 ? " game" : " games") +
          ". A player is a key the game made on one device: it shows the games came from there, not who "
          "played them.</p>\n";
  html += "<h2>Best</h2>\n<p>Player rank " + std::to_string(best.playerRank) + ", score " + std::to_string(best.score) +
          " as <span class=\"name\">" + EscapeHtml(best.name) + "</span>, played " + PlayedDate(best) +
          ". <a href=\"/entries/" + std::to_string(best.id) + "\">entry</a> " + Watch(best, view.watchable) + "</p>\n";
  std::vector<std::string> names;
  // Keeps each name once, in the order of the games, so the name of the best game leads.
  for (const StoredEntry& game : view.games.games)
    if (std::find(names.begin(), names.end(), game.name) == names.end()) names.push_back(game.name);
  html += "<h2>Names used</h2>\n<ul>";
  for (const std::string& name : names) html += "<li>" + EscapeHtml(name) + "</li>";
  html += "</ul>\n<h2>Every game</h2>\n";
  // The list may be cut short by whoever filled the view; the note then tells, for instance, that
  // the best 100 of 250 are shown.
  if (view.games.total > static_cast<int64_t>(view.games.games.size()))
    html += "<p>The best " + std::to_string(view.games.games.size()) + " of " + std::to_string(view.games.total) +
            ".</p>\n";
  html +=
      "<table><thead><tr><th>rank</th><th class=\"score\">score</th><th>name</th><th class=\"wide\">played"
      "</th><th></th></tr></thead><tbody>\n";
  for (const StoredEntry& game : view.games.games) {
    const std::string& colour = look.rows[static_cast<size_t>((game.rank - 1) % 10)];
    html += "<tr class=\"c" + std::to_string((game.rank - 1) % 10) + "\">" +
            Cell(std::to_string(game.rank), colour, "rank") + Cell(std::to_string(game.score), colour, "score") +
            Cell(game.name, colour, "name") + "<td class=\"wide\">" + PlayedDate(game) +
            "</td><td><a href=\"/entries/" + std::to_string(game.id) + "\">entry</a> " + Watch(game, view.watchable) +
            "</td></tr>\n";
  }
  html += "</tbody></table>\n" + Links(view.watchable) + "</main></body></html>\n";
  return html;
}

std::string RenderEntryPage(const Look& look, const EntryView& view) {
  const StoredEntry& entry = view.entry;
  const std::string title = entry.name + ": " + std::to_string(entry.score) + " on the vuro taplimo! world table";
  // The player's rank is told only when it is above 0, as in the table further down. The text
  // stays plain here and is escaped where it enters the two description tags and the meta element.
  const std::string description = "World rank " + std::to_string(entry.rank) + " of " + std::to_string(view.games) +
                                  " games" +
                                  (entry.playerRank > 0 ? ", player rank " + std::to_string(entry.playerRank) + " of " +
                                                              std::to_string(view.players)
                                                        : std::string()) +
                                  ". Played " + entry.played.substr(0, 16) + "; proven by replaying it.";
  std::string tags = "<meta name=\"description\" content=\"" + EscapeHtml(description) +
                     "\">"
                     "<meta property=\"og:type\" content=\"website\">"
                     "<meta property=\"og:site_name\" content=\"vuro taplimo! world table\">"
                     "<meta property=\"og:title\" content=\"" +
                     EscapeHtml(title) +
                     "\">"
                     "<meta property=\"og:description\" content=\"" +
                     EscapeHtml(description) +
                     "\">"
                     "<meta name=\"twitter:title\" content=\"" +
                     EscapeHtml(title) +
                     "\">"
                     "<meta name=\"twitter:description\" content=\"" +
                     EscapeHtml(description) + "\">";
  // The large card is asked for only when there is a picture to fill it; without one, link
  // previews get the small text card and no image tag.
  if (!view.picture.empty())
    tags += "<meta property=\"og:image\" content=\"" + EscapeHtml(view.picture) +
            "\">"
            "<meta name=\"twitter:image\" content=\"" +
            EscapeHtml(view.picture) +
            "\">"
            "<meta name=\"twitter:card\" content=\"summary_large_image\">";
  else
    tags += "<meta name=\"twitter:card\" content=\"summary\">";
  std::string html = Head(look, title, tags);
  // The drawn title puts a space between name and score, while the text for readers and search has
  // a colon.
  html += Top(look, entry.name + " " + std::to_string(entry.score), entry.name + ": " + std::to_string(entry.score));
  if (!view.picture.empty())
    html += "<p><img src=\"" + EscapeHtml(view.picture) +
            "\" width=\"640\" height=\"400\" alt=\"the game's screen as "
            "this entry was signed\" style=\"max-width:100%;height:auto;image-rendering:pixelated\"></p>\n";
  html += "<table><tbody>\n<tr><th>name</th><td class=\"name\">" + EscapeHtml(entry.name) +
          "</td></tr>\n"
          "<tr><th>score</th><td>" +
          std::to_string(entry.score) +
          "</td></tr>\n"
          "<tr><th>rank</th><td>" +
          std::to_string(entry.rank) + " of " + std::to_string(view.games) + " games</td></tr>\n";
  if (entry.playerRank > 0)
    html += "<tr><th>player rank</th><td>" + std::to_string(entry.playerRank) + " of " + std::to_string(view.players) +
            " players (this player's best)</td></tr>\n";
  // The fingerprint is asked for here whatever the name, as no other rows are at hand to compare
  // it with; an entry without a key is called anonymous.
  html += "<tr><th>played</th><td>" + PlayedDate(entry) + "</td></tr>\n<tr><th>sent</th><td>" +
          EscapeHtml(entry.submitted) + "</td></tr>\n<tr><th>player</th><td>" +
          (entry.player ? PlayerLink(entry, true) : std::string("anonymous")) + "</td></tr>\n</tbody></table>\n";
  html += "<p>" + Watch(entry, view.watchable) + "</p>\n" + Links(view.watchable) + "</main></body></html>\n";
  return html;
}

// A sight in a 16 by 16 square: four arms that stop 2 units short of the centre at 8, 8, and a
// circle of radius 5 around it, in the title's colour over the darker backdrop.
std::string FaviconSvg(const Look& look) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\"><rect width=\"16\" height=\"16\" fill=\"" +
         look.backdropDark + "\"/><path fill=\"none\" stroke=\"" + look.title +
         "\" stroke-width=\"2\" d=\"M8 1v5M8 10v5M1 8h5M10 8h5\"/><circle cx=\"8\" cy=\"8\" r=\"5\" fill=\"none\" "
         "stroke=\"" +
         look.title + "\"/></svg>\n";
}

}  // namespace board
