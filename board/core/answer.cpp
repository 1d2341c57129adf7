/*
 * Turns the text of a server's answer into entries, ranks, a total or an error reason, sorts HTTP
 * statuses into what becomes of a replay, and checks the board's base URL. Each reading of JSON
 * goes through Document, which runs one Reader over the text and yields a tree of Value only when
 * the whole text parses and its root is an object. The callers then look members up by name and
 * test their types before use, so a missing or mistyped member leads to an empty result or a
 * default, not to an exception. No state outlives a call, so the functions may be called in any
 * order.
 */
#include "board/core/answer.h"

#include <utility>
#include <vector>

#include "board/core/hex_digit.h"
#include "board/core/whole_number.h"

namespace board {

namespace {

// Just enough JSON for the server's answers: a small tree, nesting and
// size bounded, anything malformed is no answer.
struct Value {
  // Null is the starting type, so Parse accepts the word null without setting anything.
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  std::string text;  // a number as written, or a string's characters
  // An array's elements, or an object's member values with names[i] the
  // name of items[i]: a vector of pairs would hold the incomplete Value,
  // which libstdc++ under clang refuses (a vector of it is allowed).
  std::vector<Value> items;
  std::vector<std::string> names;

  // Gives nullptr for anything but an object, so callers can ask an array's item without testing
  // it first. Of duplicate names the first wins. The pointer leads into `items` and is good only
  // while this Value lives unchanged.
  const Value* Member(std::string_view name) const {
    if (type != Type::kObject) return nullptr;
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return &items[i];
    return nullptr;
  }
};

// The root is at depth 0, so a value at depth 8 is still read and one at 9 fails the parse. This
// bounds Parse's recursion, and with it the stack, whatever the text nests.
constexpr int kMaxDepth = 8;

// Recursive descent with one character of lookahead; at_ is the next unread character and stays
// within the text. After a failed parse the Value may be half filled and must be dropped. Only a
// view is held, so the text must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Only blanks may follow the value: `{} x` parses as an object, but at_ stops at the x, short of
  // the end.
  bool Whole(Value& value) {
    if (!Parse(value, 0)) return false;
    Blanks();
    return at_ == text_.size();
  }

 private:
  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Near the end substr yields a shorter piece, which simply does not match. What follows the word
  // is not looked at here: in `truex` the x fails the caller's next Take or the end check in
  // Whole.
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // Characters outside ASCII are kept as '?': nothing here shows more.
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escape = text_[at_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/': out += escape; break;
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': out += ' '; break;
        case 'u': {
          int code = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = at_ < text_.size() ? HexDigit(text_[at_++]) : -1;
            if (digit < 0) return false;
            code = code * 16 + digit;
          }
          out += code >= 0x20 && code < 0x7F ? static_cast<char>(code) : '?';
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // Gathers the characters a number may consist of without checking their order; the text is
  // interpreted only if Whole asks for it. An empty run fails, which is how Parse refuses a
  // character that starts no value.
  bool Number(std::string& out) {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() && ((text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '.' || text_[at_] == 'e' ||
                                  text_[at_] == 'E' || text_[at_] == '+' || text_[at_] == '-'))
      ++at_;
    out = std::string(text_.substr(start, at_ - start));
    return at_ > start;
  }

  // Expects a fresh Value, since members and characters are appended to what is there.
  bool Parse(Value& value, int depth) {
    if (depth > kMaxDepth) return false;
    Blanks();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      value.type = Value::Type::kObject;
      // The empty object is settled before the loop, which demands a member each time round; a
      // comma before the closing brace therefore fails in String.
      if (Take('}')) return true;
      do {
        std::string key;
        Value member;
        if (!String(key) || !Take(':') || !Parse(member, depth + 1)) return false;
        value.names.push_back(std::move(key));
        value.items.push_back(std::move(member));
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++at_;
      value.type = Value::Type::kArray;
      if (Take(']')) return true;
      do {
        Value item;
        if (!Parse(item, depth + 1)) return false;
        value.items.push_back(std::move(item));
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      value.type = Value::Type::kString;
      return String(value.text);
    }
    // Which of the two words it was is not kept; the type alone keeps it from passing for a number
    // or a string.
    if (Word("true") || Word("false")) {
      value.type = Value::Type::kBool;
      return true;
    }
    if (Word("null")) return true;
    value.type = Value::Type::kNumber;
    return Number(value.text);
  }

  std::string_view text_;
  size_t at_ = 0;
};

std::optional<Value> Document(std::string_view json) {
  // Tested before parsing, so the tree's size is bounded too; exactly kMaxAnswerBytes is still
  // accepted.
  if (json.size() > kMaxAnswerBytes) return std::nullopt;
  Value value;
  if (!Reader(json).Whole(value) || value.type != Value::Type::kObject) return std::nullopt;
  return value;
}

// A whole number, digits only, below 10^18 either way: ids, ranks, counts.
std::optional<int64_t> Whole(const Value* value, bool mayBeNegative) {
  // Accepting nullptr lets Member's result be passed straight in.
  if (value == nullptr || value->type != Value::Type::kNumber) return std::nullopt;
  int64_t number = 0;
  if (!ReadWholeNumber(value->text, mayBeNegative, 18, number)) return std::nullopt;
  return number;
}

std::optional<int64_t> Count(const Value* value) { return Whole(value, false); }

}  // namespace

// One pass keeps two candidates, the newest entry and the newest that matches the signature. With
// signature A/500 and entries id 7 (A, 500) and id 9 (B, 300), `newest` ends as 9 and
// `newestSigned` as 7, and 7 is returned.
std::optional<AnsweredEntry> SignedEntry(std::string_view json, const std::optional<Signature>& signature) {
  const std::optional<Value> document = Document(json);
  if (!document) return std::nullopt;
  const Value* entries = document->Member("entries");
  if (entries == nullptr || entries->type != Value::Type::kArray) return std::nullopt;
  std::optional<AnsweredEntry> newest, newestSigned;
  for (const Value& item : entries->items) {
    const std::optional<int64_t> id = Count(item.Member("id"));
    const std::optional<int64_t> rank = Count(item.Member("rank"));
    // An entry without a usable id or rank is passed over; the others still count.
    if (!id || !rank || *rank < 1) continue;
    AnsweredEntry entry;
    entry.id = *id;
    entry.rank = *rank;
    const Value* name = item.Member("name");
    if (name != nullptr && name->type == Value::Type::kString) entry.name = name->text;
    const std::optional<int64_t> score = Whole(item.Member("score"), true);
    if (score) entry.score = *score;
    const Value* player = item.Member("player");
    const std::optional<int64_t> playerRank = Count(item.Member("player_rank"));
    if (player != nullptr && player->type == Value::Type::kString) entry.player = player->text;
    entry.playerBest = !entry.player.empty() && playerRank && *playerRank >= 1;
    if (!newest || entry.id > newest->id) newest = entry;
    // `score` must have been read: without that test an entry lacking one would keep the default 0
    // and match a signature of 0.
    if (signature && score && entry.name == signature->name && entry.score == signature->score &&
        (!newestSigned || entry.id > newestSigned->id))
      newestSigned = entry;
  }
  return newestSigned ? newestSigned : newest;
}

std::optional<int64_t> RankOfSigned(std::string_view json, const std::optional<Signature>& signature) {
  const std::optional<AnsweredEntry> entry = SignedEntry(json, signature);
  if (!entry) return std::nullopt;
  return entry->rank;
}

std::optional<int64_t> TotalEntries(std::string_view json) {
  const std::optional<Value> document = Document(json);
  if (!document) return std::nullopt;
  return Count(document->Member("total"));
}

std::string ErrorReason(std::string_view json) {
  const std::optional<Value> document = Document(json);
  if (!document) return "";
  const Value* error = document->Member("error");
  if (error == nullptr || error->type != Value::Type::kString) return "";
  std::string reason;
  for (char c : error->text) {
    // The limit counts characters kept, not characters read.
    if (reason.size() >= 200) break;
    if (c >= 0x20 && c < 0x7F) reason += c;
  }
  return reason;
}

// Only 201 counts as accepted, so even a 200 or a redirect leads to another try. 408 and 429 speak
// of timing, not of the replay, and so are kept out of the refusals.
Fate FateOf(long status) {
  if (status == 201) return Fate::kAccepted;
  if (status >= 400 && status < 500 && status != 408 && status != 429) return Fate::kRefused;
  return Fate::kRetry;
}

// `base` is written only on success and `error` only on failure.
bool ParseBoardUrl(std::string_view text, std::string& base, std::string& error) {
  const std::string_view scheme = text.substr(0, text.find("://") == std::string_view::npos ? 0 : text.find("://") + 3);
  if (scheme != "http://" && scheme != "https://") {
    error = "VURO_BOARD: '" + std::string(text) + "' is not an http:// or https:// URL";
    return false;
  }
  if (text.size() > 2000) {
    error = "VURO_BOARD: the URL is longer than 2000 characters";
    return false;
  }
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '?' || c == '#' || c == '"' || c == '\\') {
      error = "VURO_BOARD: '" + std::string(text) +
              "' has a blank, a query, a fragment or a character a URL cannot hold";
      return false;
    }
  }
  std::string_view rest = text.substr(scheme.size());
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const std::string_view host = rest.substr(0, rest.find('/'));
  if (host.empty() || host.find('@') != std::string_view::npos) {
    error = "VURO_BOARD: '" + std::string(text) + "' names no host (or carries a user name)";
    return false;
  }
  base = std::string(scheme) + std::string(rest);
  return true;
}

}  // namespace board
