// The sender reads what a board answers: the contract's shapes, and
// whatever a broken or hostile server sends instead.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "board/core/answer.h"

namespace {

using board::ErrorReason;
using board::Fate;
using board::FateOf;
using board::ParseBoardUrl;
using board::RankOfSigned;
using board::TotalEntries;

TEST(BoardAnswer, RankOfTheGameJustSigned) {
  using board::Signature;
  const std::optional<Signature> anna = Signature{"ANNA", 1234};
  const std::optional<Signature> none;
  struct Case {
    const char* json;
    const std::optional<Signature>& signature;
    std::optional<int64_t> rank;
  };
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  // A session that signed twice sends both games: the one just signed is
  // the newest entry of its name and score, wherever it ranks.
  const char* const twoGames =
      R"({"entries":[{"id":4,"name":"BERT","score":2000,"rank":3},{"id":9,"name":"ANNA","score":1234,"rank":12},)"
      R"({"id":2,"name":"ANNA","score":1234,"rank":11}]})";
  const Case cases[] = {
      {R"({"entries":[{"id":7,"name":"ANNA","score":1234,"rank":12}]})", anna, 12},
      {" {\n \"entries\" : [ { \"rank\" : 3 , \"id\" : 1 } ] }\n", none, 3},
      {twoGames, anna, 12},
      // Not known (a replay of an earlier run), or not among them: the newest.
      {twoGames, none, 12},
      {R"({"entries":[{"id":4,"name":"BERT","score":2000,"rank":3},{"id":5,"name":"CARL","score":7,"rank":40}]})", anna,
       40},
      {R"({"entries":[{"id":3,"name":"NEG","score":-5,"rank":2}]})", Signature{"NEG", -5}, 2},
      {R"({"entries":[{"id":1,"name":"\"rank\":1, \u0041","score":1,"rank":8}]})", none, 8},
      {R"({"entries":[]})", anna, std::nullopt},
      {R"({"entries":[{"id":1,"rank":0}]})", none, std::nullopt},
      {R"({"entries":[{"id":1,"rank":-4}]})", none, std::nullopt},
      {R"({"entries":[{"id":1,"rank":2.5}]})", none, std::nullopt},
      {R"({"entries":[{"id":1,"rank":"12"}]})", none, std::nullopt},
      {R"({"entries":[{"rank":12}]})", none, std::nullopt},  // no id
      {R"({"entries":[{"id":1,"rank":1234567890123456789012}]})", none, std::nullopt},
      {R"({"entries":{"id":1,"rank":1}})", none, std::nullopt},
      {R"({"entries":[{"id":1,"rank":12}])", none, std::nullopt},          // cut short
      {R"({"entries":[{"id":1,"rank":12}]}{"x":1})", none, std::nullopt},  // more behind it
      {R"({"entries":[{"id":1,"rank":12,}]})", none, std::nullopt},
      {R"({"error":"the replay signs no entry"})", anna, std::nullopt},
      {"", none, std::nullopt},
      {"<html>502 Bad Gateway</html>", none, std::nullopt},
      {"{\"entries\":[{\"name\":\"a\nb\",\"id\":1,\"rank\":1}]}", none, std::nullopt},  // a raw line end
      {deep.c_str(), none, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(RankOfSigned(c.json, c.signature), c.rank);
  }
  // Longer than any answer can be: not read at all.
  std::string huge = R"({"entries":[{"id":1,"rank":1}],"pad":")" + std::string(board::kMaxAnswerBytes, 'x') + "\"}";
  EXPECT_EQ(RankOfSigned(huge, none), std::nullopt);
}

TEST(BoardAnswer, TotalOfTheTable) {
  EXPECT_EQ(TotalEntries(
                R"({"total":345,"entries":[{"rank":1,"id":3,"name":"X","score":5,"played":"p","submitted":"s"}]})"),
            345);
  EXPECT_EQ(TotalEntries(R"({"total":0,"entries":[]})"), 0);
  EXPECT_EQ(TotalEntries(R"({"total":-1,"entries":[]})"), std::nullopt);
  EXPECT_EQ(TotalEntries(R"({"entries":[]})"), std::nullopt);
  EXPECT_EQ(TotalEntries(R"(["total",3])"), std::nullopt);
}

TEST(BoardAnswer, ReasonOfARefusalIsShortPlainText) {
  EXPECT_EQ(ErrorReason(R"({"error":"the replay signs no entry"})"), "the replay signs no entry");
  // Escapes and bytes a terminal would act on never come through.
  EXPECT_EQ(ErrorReason(R"({"error":"a\u001b[2Jb\nc\u00e9"})"), "a?[2Jb c?");
  EXPECT_EQ(ErrorReason("{\"error\":\"caf\xc3\xa9\"}"), "caf??");
  EXPECT_EQ(ErrorReason(R"({"error":")" + std::string(5000, 'x') + "\"}"), std::string(200, 'x'));
  EXPECT_EQ(ErrorReason(R"({"error":42})"), "");
  EXPECT_EQ(ErrorReason("over capacity"), "");
}

TEST(BoardAnswer, WhatBecomesOfAReplayAfterEachStatus) {
  struct Case {
    long status;
    Fate fate;
  };
  const Case cases[] = {{201, Fate::kAccepted}, {0, Fate::kRetry},     {200, Fate::kRetry},   {302, Fate::kRetry},
                        {408, Fate::kRetry},    {429, Fate::kRetry},   {500, Fate::kRetry},   {502, Fate::kRetry},
                        {503, Fate::kRetry},    {400, Fate::kRefused}, {413, Fate::kRefused}, {422, Fate::kRefused}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(FateOf(c.status), c.fate);
  }
}

TEST(BoardAnswer, BoardUrls) {
  struct Case {
    const char* text;
    const char* base;  // nullptr: refused
  };
  const Case cases[] = {
      {"http://127.0.0.1:8771", "http://127.0.0.1:8771"},
      {"http://127.0.0.1:8771/", "http://127.0.0.1:8771"},
      {"https://board.example.org/vuro//", "https://board.example.org/vuro"},
      {"ftp://board.example.org/", nullptr},
      {"board.example.org", nullptr},
      {"file:///etc/passwd", nullptr},
      {"http://", nullptr},
      {"http:///api", nullptr},
      {"http://user:secret@board.example.org/", nullptr},
      {"http://board.example.org/?next=1", nullptr},
      {"http://board.example.org/#top", nullptr},
      {"http://board example.org/", nullptr},
      {"http://board.example.org/\r\nX-Header: 1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string base, error;
    const bool ok = ParseBoardUrl(c.text, base, error);
    EXPECT_EQ(ok, c.base != nullptr) << error;
    if (ok && c.base) {
      EXPECT_EQ(base, c.base);
    }
    if (!ok) {
      EXPECT_NE(error.find("VURO_BOARD"), std::string::npos);
    }
  }
}

}  // namespace
