/*
 * Turns the page's query string into settings and judges them before the program uses them.
 * ParseQuery only splits and decodes, keeping whatever value was given; CheckPageSettings then
 * applies the rules and words the refusal. StartMomentNs relies on that check having passed.
 * WithoutParameter edits the query text itself, so that the pairs it keeps stay encoded.
 */
#include "platform/web/query_string.h"

#include <cstdint>

#include "board/core/answer.h"
#include "platform/machine/machine.h"

namespace web {

namespace {

// The digit's value, or -1 for any other character, which DecodeComponent uses to tell an escape
// from a stray '%'.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pairs of a query, with each one's decoded name.
template <typename Visit>
void ForEachPair(std::string_view query, Visit visit) {
  // Empty pairs are visited too, with an empty name: "a=1&&b" gives "a=1", "" and "b". A single
  // '&' at the end adds none.
  while (!query.empty()) {
    const size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    // The raw pair goes along with the decoded name, so each visitor chooses whether to decode the
    // value. Without '=' the whole pair is the name.
    visit(pair, DecodeComponent(pair.substr(0, pair.find('='))));
  }
}

}  // namespace

std::string DecodeComponent(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      // %2B gives 2 * 16 + 11 = 43, a '+' that stays one, because the index then skips both digits
      // and the result is not decoded again.
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;  // a stray '%' stands for itself
    }
  }
  return out;
}

PageSettings ParseQuery(std::string_view query) {
  PageSettings page;
  ForEachPair(query, [&page](std::string_view pair, const std::string& name) {
    const size_t equals = pair.find('=');
    // Split at the first '=' only, so in machine=cpu=386 the value is "cpu=386". A name without
    // '=' counts as given, with an empty value.
    const std::string value = equals == std::string_view::npos ? std::string()
                                                               : DecodeComponent(pair.substr(equals + 1));
    if (name == "switches") {
      // A repeated switches= replaces the earlier list, as a repeated name does for the other
      // settings.
      page.switches.clear();
      size_t at = 0;
      while (at < value.size()) {
        const size_t space = value.find(' ', at);
        const std::string word = value.substr(at, space == std::string::npos ? std::string::npos : space - at);
        // Spaces in a row make empty words, which are dropped: "-c64  -l" gives two switches.
        if (!word.empty()) page.switches.push_back(word);
        if (space == std::string::npos) break;
        at = space + 1;
      }
    } else if (name == "machine") {
      page.machine = value;
    } else if (name == "clock") {
      page.clock = value;
    } else if (name == "board") {
      page.board = value;
    } else if (name == "board_names") {
      page.boardNames = value;
    } else if (name == "replay") {
      page.replay = value;
    } else if (name == "t") {
      page.moment = value;
    }
  });
  return page;
}

bool IsEntryNumber(std::string_view replay) {
  // Eighteen digits at most keep the number below 10^18, which fits a signed 64-bit integer.
  if (replay.empty() || replay.size() > 18) return false;
  for (char c : replay)
    if (c < '0' || c > '9') return false;
  return true;
}

namespace {

// A replay's address: relative to the page, or http(s) anywhere; no other
// scheme (javascript:, data:, file:) and nothing a URL cannot hold.
bool ReplayAddressReason(std::string_view replay, std::string& reason) {
  if (replay.empty()) {
    reason = "empty: give an entry's number or a replay file's URL";
    return false;
  }
  if (replay.size() > 2000) {
    reason = "the URL is longer than 2000 characters";
    return false;
  }
  // The cast matters where char is signed: bytes above 0x7F would be negative there and be refused
  // as blanks.
  for (char c : replay)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '"' || c == '\\') {
      reason = "the URL has a blank or a character a URL cannot hold";
      return false;
    }
  const size_t colon = replay.find(':');
  // A colon names a scheme only before the first '/', '?' or '#'. In "replays/a:b" the slash comes
  // first, so it is a relative path; "data:x" has no slash, and its scheme is refused.
  if (colon != std::string_view::npos && colon < replay.find_first_of("/?#")) {
    const std::string_view scheme = replay.substr(0, colon);
    if (scheme != "http" && scheme != "https") {
      reason = "'" + std::string(scheme) + ":' is not http: or https:";
      return false;
    }
  }
  return true;
}

// A native reader's message without the variable the parameter stands for.
std::string WithoutVariable(std::string error, std::string_view variable) {
  // An error that does not begin with the variable is left whole.
  if (error.compare(0, variable.size(), variable) == 0) error.erase(0, variable.size());
  return error;
}

}  // namespace

// Stops at the first setting refused, so one message names one parameter. Both outputs are left
// untouched when everything passes.
bool CheckPageSettings(const PageSettings& page, std::string& message, std::string& parameter) {
  constexpr std::string_view kWhere = " in the page's address: ";
  // An empty board= is a valid choice and skips the URL's check.
  if (page.board && !page.board->empty()) {
    std::string base, error;
    if (!board::ParseBoardUrl(*page.board, base, error)) {
      parameter = "board";
      message = "board=" + std::string(kWhere) + WithoutVariable(error, "VURO_BOARD: ");
      return false;
    }
  }
  if (page.boardNames && *page.boardNames != "public" && *page.boardNames != "private") {
    parameter = "board_names";
    message = "board_names=" + std::string(kWhere) + "'" + *page.boardNames + "' is neither public nor private";
    return false;
  }
  if (page.replay) {
    std::string reason;
    if (!ReplayAddressReason(*page.replay, reason)) {
      parameter = "replay";
      message = "replay=" + std::string(kWhere) + reason;
      return false;
    }
  }
  if (page.moment) {
    int64_t ns = 0;
    std::string reason;
    // The missing replay is reported before the number is looked at, since t= means nothing alone.
    if (!page.replay) reason = "there is no replay= to watch";
    else if (!machine::ParseMoment(*page.moment, ns))
      reason = "'" + *page.moment + "' is not a number of seconds from the start (42 or 42.5)";
    if (!reason.empty()) {
      parameter = "t";
      message = "t=" + std::string(kWhere) + reason;
      return false;
    }
  }
  if (page.clock && !page.clock->empty()) {
    int64_t start = 0;
    int milliseconds = 0;
    if (!machine::ParseClock(*page.clock, start, milliseconds)) {
      parameter = "clock";
      message = "clock=" + std::string(kWhere) + "'" + *page.clock +
                "' is not a date and time YYYY-MM-DD HH:MM:SS[.mmm] from 1980 to 2099";
      return false;
    }
  }
  if (page.machine) {
    machine::Profile profile;
    std::string error;
    if (!machine::ParseMachine(*page.machine, profile, error)) {
      parameter = "machine";
      message = "machine=" + std::string(kWhere) + WithoutVariable(error, "VURO_MACHINE: ");
      return false;
    }
  }
  return true;
}

int64_t StartMomentNs(const PageSettings& page) {
  int64_t ns = 0;
  // `ns` counts only when the parse succeeds; otherwise the replay starts at 0.
  return page.moment && machine::ParseMoment(*page.moment, ns) ? ns : 0;
}

std::string WithoutParameter(std::string_view query, std::string_view name) {
  std::string kept;
  ForEachPair(query, [&](std::string_view pair, const std::string& pairName) {
    // Compared by decoded name, so an escaped spelling goes too: "a=1&%74=5&b=2" without "t"
    // leaves "a=1&b=2".
    if (pairName == name) return;
    if (!kept.empty()) kept += '&';
    kept += pair;
  });
  return kept;
}

}  // namespace web
