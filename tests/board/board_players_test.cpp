// Players on the table: the pages of the table, a player and an entry as
// HTML, and the routes that serve them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/page.h"
#include "platform/network/player_key.h"
#include "tests/board/board_support.h"

namespace {

using board::StoredEntry;

// Builds a row as the store would return it, so the page tests need neither a database nor a
// server. The played and submitted times are the same for every row; tests that care about a
// player's rank change it afterwards.
StoredEntry Entry(int64_t id, int64_t rank, const std::string& name, int32_t score,
                  const std::optional<std::string>& player) {
  StoredEntry entry;
  entry.id = id;
  entry.rank = rank;
  entry.name = name;
  entry.score = score;
  entry.played = "1998-03-05 12:00:00.000";
  entry.submitted = "2027-01-04T20:00:00Z";
  entry.player = player;
  // Starts equal to the world rank. Where the two must differ, the test overwrites this field, or
  // a page that mixed them up would still pass.
  entry.playerRank = rank;
  return entry;
}

// Keys come checked from the store, yet a page escapes them as any text.
const std::string kOdd = "<b>\"key\"&'x'</b>";
// Both have 43 characters, the length of 32 bytes in unpadded base64url. The last character then
// carries only four bits of data, so B ends in 'A' to leave the two spare bits zero. The first
// eight characters differ, which the fingerprint checks rely on.
const std::string kKeyA(43, 'A'), kKeyB = std::string(42, 'B') + "A";

// A plain substring search: markup must match byte for byte, and an empty part is found in any
// page.
bool Has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }

TEST(BoardPlayersPage, TheTableTellsPlayersOfOneNameApartAndLinksTheirPages) {
  board::PageView view;
  view.total = 3;
  view.watchable = true;
  // Two keys share the name ANNA, one row has markup in both its name and its key, and the last
  // has no player at all.
  view.entries = {Entry(8, 1, "ANNA", 400, kKeyA), Entry(2, 2, "ANNA", 300, kKeyB), Entry(7, 3, "<i>Y</i>", 300, kOdd),
                  Entry(3, 4, "X", 200, std::nullopt)};
  const std::string html = board::RenderTablePage(board::Look{}, view);
  // The two ANNAs with their fingerprints; the names alone elsewhere.
  EXPECT_TRUE(Has(html, "<span class=\"fp\">" + kKeyA.substr(0, 8) + "</span>")) << html;
  EXPECT_TRUE(Has(html, "<span class=\"fp\">" + kKeyB.substr(0, 8) + "</span>"));
  EXPECT_FALSE(Has(html, "&lt;b&gt;&quot;k</span>"));
  EXPECT_TRUE(Has(html, "href=\"/players/" + kKeyA + "\""));
  // The key stands inside a quoted attribute, so its own quotes must become entities too; a raw
  // one would end the href early.
  EXPECT_TRUE(Has(html, "href=\"/players/&lt;b&gt;&quot;key&quot;&amp;&#39;x&#39;&lt;/b&gt;\""));
  EXPECT_TRUE(Has(html, "data-player=\"&lt;b&gt;&quot;key&quot;&amp;&#39;x&#39;&lt;/b&gt;\""));
  // Searches the whole page, so a single place that forgets to escape the key fails here, whether
  // in text or in an attribute.
  EXPECT_FALSE(Has(html, kOdd));
  EXPECT_FALSE(Has(html, "<i>Y"));
  EXPECT_TRUE(Has(html, "<span class=\"t\">&lt;i&gt;Y&lt;/i&gt;</span>"));
  EXPECT_TRUE(Has(html, "<span class=\"t\">ANNA</span>"));
  EXPECT_TRUE(Has(html, "href=\"/entries/8\""));
  EXPECT_TRUE(Has(html, "href=\"/entries/3\""));
  EXPECT_TRUE(Has(html, "href=\"/play/\">Play now</a>"));
  EXPECT_TRUE(Has(html, "href=\"/?per=game\""));
  EXPECT_TRUE(Has(html, "player </span>rank"));
  EXPECT_TRUE(Has(html, "<link rel=\"icon\" href=\"/favicon.svg\""));
  EXPECT_TRUE(Has(html, "@media (max-width:600px)"));
  // The page's own key marks the viewer's rows.
  EXPECT_TRUE(Has(html, "localStorage.getItem('vuro-player-key')"));

  // The same view is drawn again as page 2 of the games. For 45 games to have a page 3, a page can
  // hold at most 22.
  view.perGame = true;
  view.total = 45;
  view.page = 2;
  const std::string games = board::RenderTablePage(board::Look{}, view);
  // Both neighbours of page 2 keep per=game, otherwise paging would fall back to the other view.
  // The ampersand is written as an entity because it stands in an attribute.
  EXPECT_TRUE(Has(games, "href=\"/?page=1&amp;per=game\""));
  EXPECT_TRUE(Has(games, "href=\"/?page=3&amp;per=game\""));
  EXPECT_TRUE(Has(games, "45 games"));
}

TEST(BoardPlayersPage, APlayersPageHasTheBestEveryGameAndTheNamesUsed) {
  board::PlayerView view;
  view.key = kOdd;
  view.games.total = 150;
  view.games.games = {Entry(8, 1, "AN&NA", 400, kOdd), Entry(4, 5, "<ANNE>", 250, kOdd),
                      Entry(1, 7, "AN&NA", 100, kOdd)};
  // The helper gave these two player ranks 5 and 7. Clearing them leaves the 400 game as the only
  // one with a player rank, the one the page must show as the best.
  view.games.games[1].playerRank = view.games.games[2].playerRank = 0;
  const std::string html = board::RenderPlayerPage(board::Look{}, view);
  EXPECT_FALSE(Has(html, kOdd));
  EXPECT_FALSE(Has(html, "<ANNE>"));
  EXPECT_TRUE(Has(html, "&lt;b&gt;&quot;key&quot;&amp;&#39;x&#39;&lt;/b&gt;"));
  // Three games but two names: AN&NA, used for the 400 and the 100 game, is listed once, at its
  // first place.
  EXPECT_TRUE(Has(html, "<h2>Names used</h2>\n<ul><li>AN&amp;NA</li><li>&lt;ANNE&gt;</li></ul>")) << html;
  EXPECT_TRUE(Has(html, "Player rank 1, score 400"));
  // The view holds 3 games while its total says 150, so the page has to take the two numbers from
  // different fields.
  EXPECT_TRUE(Has(html, "The best 3 of 150."));
  for (const char* link : {"href=\"/entries/8\"", "href=\"/entries/4\"", "href=\"/entries/1\""})
    EXPECT_TRUE(Has(html, link)) << link;
  EXPECT_TRUE(Has(html, "150 games"));
}

TEST(BoardPlayersPage, AnEntrysPageCarriesItsPreviewTags) {
  board::EntryView view;
  view.entry = Entry(21, 3, "<script>\"Q\"", 900, kKeyA);
  // World rank 3 and player rank 2, like the 40 games and 12 players below, are all different, so
  // swapped figures show up in the description.
  view.entry.playerRank = 2;
  view.games = 40;
  view.players = 12;
  view.watchable = true;
  const std::string html = board::RenderEntryPage(board::Look{}, view);
  // The name goes into a content attribute, where its raw quote would cut the title short.
  const std::string title = "&lt;script&gt;&quot;Q&quot;: 900 on the vuro taplimo! world table";
  EXPECT_TRUE(Has(html, "<meta property=\"og:title\" content=\"" + title + "\">")) << html;
  EXPECT_TRUE(Has(html, "<meta name=\"twitter:title\" content=\"" + title + "\">"));
  // The stored time 1998-03-05 12:00:00.000 is shown to the minute.
  const std::string description =
      "World rank 3 of 40 games, player rank 2 of 12. Played 1998-03-05 12:00; proven by replaying it.";
  EXPECT_TRUE(Has(html, "<meta property=\"og:description\" content=\"" + description + "\">"));
  EXPECT_TRUE(Has(html, "<meta name=\"twitter:description\" content=\"" + description + "\">"));
  EXPECT_TRUE(Has(html, "<meta name=\"twitter:card\" content=\"summary\">"));
  // No picture yet: no image tag, and no placeholder in its place.
  EXPECT_FALSE(Has(html, "og:image"));
  EXPECT_FALSE(Has(html, "<img"));
  // The quote from the name is part of the search, so an ordinary script element of the page does
  // not match.
  EXPECT_FALSE(Has(html, "<script>\""));
  EXPECT_TRUE(Has(html, "<td class=\"name\">&lt;script&gt;&quot;Q&quot;</td>"));
  EXPECT_TRUE(Has(html, "<td>900</td>"));
  EXPECT_TRUE(Has(html, "3 of 40 games"));
  EXPECT_TRUE(Has(html, "1998-03-05 12:00"));
  EXPECT_TRUE(Has(html, "href=\"/play/?replay=21\""));
  EXPECT_TRUE(Has(html, "href=\"/players/" + kKeyA + "\""));

  // Setting the picture alone must add the image tags and turn the card from summary into the
  // large one.
  view.picture = "/entries/21/picture.png";
  const std::string pictured = board::RenderEntryPage(board::Look{}, view);
  EXPECT_TRUE(Has(pictured, "<meta property=\"og:image\" content=\"/entries/21/picture.png\">"));
  EXPECT_TRUE(Has(pictured, "<meta name=\"twitter:card\" content=\"summary_large_image\">"));
  EXPECT_TRUE(Has(pictured, "<img src=\"/entries/21/picture.png\""));
}


// Over HTTP: a player's games, the views, and the pages' answers.
TEST(BoardPlayersHttp, ViewsAndPagesOfARealTable) {
  // One name at two clocks gives two different games to submit under one key.
  const boardtest::SignedReplay abc = boardtest::MakeSignedReplay("1998-03-05 12:00:00", "abc");
  const boardtest::SignedReplay again = boardtest::MakeSignedReplay("1998-03-06 12:00:00", "abc");
  ASSERT_GT(abc.score, 0);
  // Checked before anything is sent: if the second game scored more, it would be the player's best
  // and the player_rank checks below would be the wrong way round.
  ASSERT_LE(again.score, abc.score);
  boardtest::Board server(
      boardtest::BoardArgs(boardtest::ScratchDirectory("players-http") / "board.sqlite", {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const board::KeyLoad load = board::LoadOrMakePlayerKey(
      (boardtest::ScratchDirectory("players-http-key") / "player.key").string());
  ASSERT_TRUE(load.key) << load.problem;
  const std::string key = board::Base64Url(load.key->publicKey);
  // The order matters: the first game becomes entry 1 and the second entry 2, which the paths
  // below name. Each body gets headers signed for it with the same key, so both belong to one
  // player.
  for (const std::string& body : {abc.text, again.text}) {
    const boardtest::Reply sent = boardtest::PostRaw(server.port(), "/api/entries", body,
                                                     board::SignedHeaders(*load.key, body), false);
    ASSERT_EQ(sent.status, 201) << sent.body;
  }
  const std::string players = boardtest::Get(server.port(), "/api/entries").body;
  EXPECT_TRUE(Has(players, "\"per\":\"player\""));
  // Two games by one key make one row per player, and two rows with per=game.
  EXPECT_EQ(boardtest::TotalOf(players), 1) << players;
  EXPECT_TRUE(Has(players, "\"player\":\"" + key + "\""));
  const std::string games = boardtest::Get(server.port(), "/api/entries?per=game").body;
  EXPECT_TRUE(Has(games, "\"per\":\"game\""));
  EXPECT_EQ(boardtest::TotalOf(games), 2) << games;
  // An unknown view is refused instead of quietly falling back to the default.
  EXPECT_EQ(boardtest::Get(server.port(), "/api/entries?per=everyone").status, 400);
  // The second game scores no more than the first: the first stays the
  // player's row (on a tie, the earlier).
  EXPECT_TRUE(Has(boardtest::Get(server.port(), "/api/entries/1").body, "\"player_rank\":1"));
  EXPECT_TRUE(Has(boardtest::Get(server.port(), "/api/entries/2").body, "\"player_rank\":null"));

  // Entry 3 is one past the two stored. The empty part for /players/ leaves only its status
  // checked, while the 43 letters have a key's length but belong to no player here and get the
  // same answer as the short abc.
  const struct {
    const char* path;
    long status;
    const char* part;
  } pages[] = {
      {"/", 200, "<span class=\"t\">ABC</span>"},
      {"/?per=game", 200, "href=\"/entries/2\""},
      {"/?per=nobody", 400, "per=game"},
      {"/entries/1", 200, "og:title"},
      {"/entries/3", 404, "No such entry"},
      {"/players/", 404, ""},
      {"/players/abc", 404, "No such player"},
      {"/players/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 404, "No such player"},
      {"/favicon.ico", 200, "<svg"},
      {"/favicon.svg", 200, "<svg"},
  };
  for (const auto& page : pages) {
    const boardtest::Reply reply = boardtest::Get(server.port(), page.path);
    EXPECT_EQ(reply.status, page.status) << page.path << ": " << reply.body;
    EXPECT_TRUE(Has(reply.body, page.part)) << page.path << ": " << reply.body;
  }
  // The player's page lists both games, including the one that has no player rank.
  const std::string mine = boardtest::Get(server.port(), "/players/" + key).body;
  EXPECT_TRUE(Has(mine, "2 games")) << mine;
  EXPECT_TRUE(Has(mine, "<li>ABC</li>"));
  EXPECT_TRUE(Has(mine, "href=\"/entries/1\""));
  EXPECT_TRUE(Has(mine, "href=\"/entries/2\""));
}

}  // namespace
