// The player headers of a submission, signed by the game's own key code
// (platform/network/player_key.h) and checked by the server's.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "board/player_signature.h"
#include "platform/network/player_key.h"
#include "tests/board/board_support.h"

namespace {

using boardtest::Board;
using boardtest::BoardArgs;
using boardtest::Get;
using boardtest::TotalOf;

struct Signed {
  std::string player, signature;
};

// The two header values the game sends for `body` with a key made in
// `folder`.
Signed SignWithKeyIn(const std::string& folder, const std::string& body) {
  const board::KeyLoad load = board::LoadOrMakePlayerKey((boardtest::ScratchDirectory(folder) / "player.key").string());
  EXPECT_TRUE(load.key) << load.problem;
  if (!load.key) return {};
  Signed out;
  for (const std::string& header : board::SignedHeaders(*load.key, body)) {
    const size_t colon = header.find(": ");
    (header.substr(0, colon) == board::kPlayerHeader ? out.player : out.signature) = header.substr(colon + 2);
  }
  return out;
}

TEST(PlayerSignature, EachHeaderPairAgainstTheBody) {
  const std::string body = "# vuro replay 1\n# clock 1998-03-05 12:00:00\nwait 10\n";
  const Signed mine = SignWithKeyIn("signature-mine", body);
  const Signed other = SignWithKeyIn("signature-other", body);
  const Signed otherBody = SignWithKeyIn("signature-mine", body + "wait 1\n");
  std::string flipped = mine.signature;
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  using Header = std::optional<std::string>;
  const struct {
    const char* what;
    Header player, signature;
    int status;
    const char* reason;
  } cases[] = {
      {"signed by its key", mine.player, mine.signature, 0, ""},
      {"spaces around the values", " " + mine.player + "\t", " " + mine.signature, 0, ""},
      {"no headers: anonymous", std::nullopt, std::nullopt, 0, ""},
      {"the signature of another body", mine.player, otherBody.signature, 401, "not this key's signature"},
      {"another key's signature", mine.player, other.signature, 401, "not this key's signature"},
      {"a changed signature", mine.player, flipped, 401, "not this key's signature"},
      {"a key without a signature", mine.player, std::nullopt, 400, "without Vuro-Signature"},
      {"a signature without a key", std::nullopt, mine.signature, 400, "without Vuro-Player"},
      {"an empty key", "", mine.signature, 400, "Vuro-Player is not a key"},
      {"a key in standard base64", mine.player + "=", mine.signature, 400, "Vuro-Player is not a key"},
      {"a key one character short", mine.player.substr(1), mine.signature, 400, "Vuro-Player is not a key"},
      {"a key with a quote", "\"" + mine.player.substr(1), mine.signature, 400, "Vuro-Player is not a key"},
      {"a signature cut short", mine.player, mine.signature.substr(2), 400, "Vuro-Signature is not a signature"},
  };
  for (const auto& c : cases) {
    const board::PlayerCheck check = board::CheckPlayer(c.player, c.signature, body);
    EXPECT_EQ(check.status, c.status) << c.what << ": " << check.reason;
    EXPECT_NE(check.reason.find(c.reason), std::string::npos) << c.what << ": " << check.reason;
    if (c.status == 0 && c.player) EXPECT_EQ(check.player, mine.player) << c.what;
    else
      EXPECT_FALSE(check.player) << c.what;
  }
}

TEST(PlayerSignature, RefusedSubmissionsStoreNothing) {
  const boardtest::SignedReplay replay = boardtest::MakeSignedReplay("1998-03-05 12:00:00", "key");
  ASSERT_GT(replay.score, 0);
  const Signed mine = SignWithKeyIn("signature-http", replay.text);
  const Signed wrong = SignWithKeyIn("signature-http", replay.text + "\n");
  Board server(BoardArgs(boardtest::ScratchDirectory("signature-board") / "board.sqlite", {"--rate-exempt-loopback"}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const struct {
    const char* what;
    std::vector<std::string> headers;
    long status;
  } refused[] = {
      {"a signature of another body", {"Vuro-Player: " + mine.player, "Vuro-Signature: " + wrong.signature}, 401},
      {"a malformed key", {"Vuro-Player: x" + mine.player, "Vuro-Signature: " + mine.signature}, 400},
  };
  for (const auto& c : refused) {
    const boardtest::Reply reply = boardtest::PostRaw(server.port(), "/api/entries", replay.text, c.headers, false);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_NE(reply.body.find("{\"error\":"), std::string::npos) << c.what << ": " << reply.body;
    EXPECT_EQ(TotalOf(Get(server.port(), "/api/entries").body), 0) << c.what;
  }
  const boardtest::Reply good = boardtest::PostRaw(server.port(), "/api/entries", replay.text,
                                                   {"Vuro-Player: " + mine.player, "Vuro-Signature: " + mine.signature},
                                                   false);
  EXPECT_EQ(good.status, 201) << good.body;
}

}  // namespace
