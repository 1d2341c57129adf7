// The page's input before it reaches the emulated PC: the query string
// that stands for the command line and the environment, and the browser's
// physical key codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/web/dom_keys.h"
#include "platform/web/query_string.h"
#include "shell/options.h"
#include "tests/support/machine_fixture.h"

namespace {

struct QueryCase {
  const char* query;
  std::vector<std::string> switches;
  std::optional<std::string> machine, clock;
};

TEST(WebQuery, SwitchesAndSettings) {
  const QueryCase cases[] = {
      {"", {}, std::nullopt, std::nullopt},
      {"switches=-c64+-l", {"-c64", "-l"}, std::nullopt, std::nullopt},
      {"switches=++-nifty++", {"-nifty"}, std::nullopt, std::nullopt},
      {"switches=-%3F", {"-?"}, std::nullopt, std::nullopt},
      {"machine=cpu=386,memory=500000", {}, "cpu=386,memory=500000", std::nullopt},
      {"machine=cpu%3D386%2Cdos%3D5", {}, "cpu=386,dos=5", std::nullopt},
      {"clock=1998-03-05+12:00:00&switches=-l", {"-l"}, std::nullopt, "1998-03-05 12:00:00"},
      {"clock=1998-03-05%2012%3A00%3A00", {}, std::nullopt, "1998-03-05 12:00:00"},
      // An empty value is still given, so that the settings reader judges it.
      {"machine=&clock", {}, "", ""},
      // A stray or cut-off escape stands for itself; other names are left alone.
      {"machine=cpu=%zz%4&utm_source=x", {}, "cpu=%zz%4", std::nullopt},
      {"switches=-l&switches=-c64f", {"-c64f"}, std::nullopt, std::nullopt},
  };
  for (const QueryCase& c : cases) {
    const web::PageSettings page = web::ParseQuery(c.query);
    EXPECT_EQ(page.switches, c.switches) << c.query;
    EXPECT_EQ(page.machine, c.machine) << c.query;
    EXPECT_EQ(page.clock, c.clock) << c.query;
  }
}

// The page's switches reach the game as the page's start hands them on:
// more than a 16-bit count holds, every one read, and the reading ends.
TEST(WebQuery, SixtyFiveThousandSwitchesAllReachTheGame) {
  for (const size_t count : {65534u, 65535u, 65536u}) {
    std::string query = "switches=-c64";
    for (size_t i = 2; i < count; ++i) query += "+x";
    query += "+-nifty";
    const web::PageSettings page = web::ParseQuery(query);
    ASSERT_EQ(page.switches.size(), count);
    EXPECT_EXIT(
        {
          alarm(20);
          vurotest::StartMachine();
          machine::SetCommandLine(page.switches);
          ParseOptions();
          _exit(Options().c64 && Options().nifty ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << count;
  }
}

TEST(WebQuery, EscapedBytesPassThroughUnchanged) {
  EXPECT_EQ(web::DecodeComponent("%00%ff%C3%A9"), std::string("\0\xff\xc3\xa9", 4));
}

struct CheckCase {
  const char* query;
  const char* parameter;  // the one refused; "" when the page may run
  const char* reason;     // the native reason the message keeps
  const char* again;      // the query "play again" offers
};

// A refused value is named by its query parameter, not by the variable it
// stands for, and the page offered again is the same without it.
TEST(WebQuery, ABadValueNamesItsParameterAndIsLeftOutOfTheNextStart) {
  const CheckCase cases[] = {
      {"clock=1998-03-05+12:00:00&machine=cpu%3D386", "", "", ""},
      {"machine=cpu%3D9&clock=1998-03-05+12:00:00", "machine", "bad value '9' for cpu", "clock=1998-03-05+12:00:00"},
      {"switches=-l&machine=speed=1&x=1", "machine", "unknown key 'speed'", "switches=-l&x=1"},
      {"clock=1970-01-01+00:00:00&switches=-l", "clock", "'1970-01-01 00:00:00' is not a date and time", "switches=-l"},
      {"machine=cpu=9&machine=cpu=386", "", "", ""},  // the last one counts
      {"machine=cpu=386&machine=cpu=9&machines=2", "machine", "bad value '9'", "machines=2"},
      // The board: as VURO_BOARD is judged; empty sends nothing.
      {"board=ftp%3A%2F%2Fx&switches=-l", "board", "'ftp://x' is not an http:// or https:// URL", "switches=-l"},
      {"board=http%3A%2F%2F127.0.0.1%3A8771%2F%3Fa", "board", "a query", ""},
      {"board=&replay=12", "", "", ""},
      {"board=https%3A%2F%2Fboard.example.org%2F&replay=12", "", "", ""},
      {"board_names=private&switches=-l", "", "", ""},
      {"board_names=public", "", "", ""},
      {"board_names=secret&switches=-l", "board_names", "'secret' is neither public nor private", "switches=-l"},
      // A replay: an entry's number, or a file's address relative to the
      // page or on http(s); nothing else is fetched.
      {"replay=level.replay", "", "", ""},
      {"replay=https%3A%2F%2Fx.example%2Fa%3Ab.replay", "", "", ""},
      {"replay=javascript%3Aalert(1)&clock=1998-03-05+12:00:00", "replay",
       "'javascript:' is not http: or https:", "clock=1998-03-05+12:00:00"},
      {"replay=data:text/plain,x", "replay", "'data:' is not", ""},
      {"replay=", "replay", "empty", ""},
      {"replay=a+b", "replay", "a blank", ""},
      {"replay=a%0Ab", "replay", "a blank", ""},
      // t=: seconds into the watched replay, as VURO_WATCH_FROM.
      {"replay=12&t=42.5", "", "", ""},
      {"replay=12&t=.5", "", "", ""},
      {"replay=12&t=0", "", "", ""},
      {"replay=12&t=99999", "", "", ""},  // past the end: the last frame
      {"replay=12&t=-1", "t", "'-1' is not a number of seconds", "replay=12"},
      {"replay=12&t=abc", "t", "'abc' is not a number of seconds", "replay=12"},
      {"replay=12&t=", "t", "'' is not a number of seconds", "replay=12"},
      {"replay=12&t=1e3", "t", "'1e3' is not a number of seconds", "replay=12"},
      {"replay=12&t=4%2C2", "t", "'4,2' is not a number of seconds", "replay=12"},
      {"t=5&switches=-l", "t", "there is no replay= to watch", "switches=-l"},
  };
  for (const CheckCase& c : cases) {
    std::string message, parameter;
    const bool ok = web::CheckPageSettings(web::ParseQuery(c.query), message, parameter);
    EXPECT_EQ(ok, *c.parameter == 0) << c.query << ": " << message;
    if (ok) continue;
    EXPECT_EQ(parameter, c.parameter) << c.query;
    EXPECT_EQ(message.rfind(std::string(c.parameter) + "=", 0), 0u) << c.query << ": " << message;
    EXPECT_EQ(message.find("VURO_"), std::string::npos) << c.query << ": " << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.query << ": " << message;
    EXPECT_EQ(web::WithoutParameter(c.query, parameter), c.again) << c.query;
  }
}

TEST(WebQuery, WorldTableAndReplayParameters) {
  const web::PageSettings none = web::ParseQuery("switches=-l");
  EXPECT_FALSE(none.board.has_value());
  EXPECT_FALSE(none.replay.has_value());
  const web::PageSettings both = web::ParseQuery("board=http%3A%2F%2F127.0.0.1%3A8771&replay=%31%32&x=1");
  EXPECT_EQ(both.board, "http://127.0.0.1:8771");
  EXPECT_EQ(both.replay, "12");
  EXPECT_EQ(web::ParseQuery("board=").board, "");  // given, and empty: no table
  EXPECT_EQ(web::StartMomentNs(web::ParseQuery("replay=1&t=42.5")), 42500000000);
  EXPECT_EQ(web::StartMomentNs(web::ParseQuery("replay=1&t=0.0005")), 500000);
  EXPECT_EQ(web::StartMomentNs(web::ParseQuery("replay=1")), 0);
  struct NumberCase {
    const char* replay;
    bool entry;
  } cases[] = {{"12", true},  {"000000000000000001", true}, {"1234567890123456789", false}, {"", false}, {"12x", false},
               {"-1", false}, {"level.replay", false}};
  for (const NumberCase& c : cases) EXPECT_EQ(web::IsEntryNumber(c.replay), c.entry) << c.replay;
}

struct CodeCase {
  const char* code;
  uint8_t scanCode;
  machine::KeyGroup group;
};

// Set-1 make codes of the keys at those positions on a PC keyboard.
TEST(WebKeys, PhysicalCodesGiveThePcKeyAtThatPosition) {
  using machine::KeyGroup;
  const CodeCase cases[] = {
      {"Escape", 0x01, KeyGroup::kMain},
      {"Digit1", 0x02, KeyGroup::kMain},
      {"Digit0", 0x0B, KeyGroup::kMain},
      {"Backspace", 0x0E, KeyGroup::kMain},
      {"KeyQ", 0x10, KeyGroup::kMain},
      {"Enter", 0x1C, KeyGroup::kMain},
      {"KeyA", 0x1E, KeyGroup::kMain},
      {"Quote", 0x28, KeyGroup::kMain},
      {"Backquote", 0x29, KeyGroup::kMain},
      {"IntlBackslash", 0x2B, KeyGroup::kMain},
      {"KeyZ", 0x2C, KeyGroup::kMain},
      {"KeyM", 0x32, KeyGroup::kMain},
      {"Slash", 0x35, KeyGroup::kMain},
      {"Space", 0x39, KeyGroup::kMain},
      {"ShiftLeft", 0x2A, KeyGroup::kModifier},
      {"ShiftRight", 0x36, KeyGroup::kModifier},
      {"ControlRight", 0x1D, KeyGroup::kModifier},
      {"AltLeft", 0x38, KeyGroup::kModifier},
      {"CapsLock", 0x3A, KeyGroup::kModifier},
      {"F1", 0x3B, KeyGroup::kFunction},
      {"F10", 0x44, KeyGroup::kFunction},
      {"ArrowUp", 0x48, KeyGroup::kFunction},
      {"ArrowLeft", 0x4B, KeyGroup::kFunction},
      {"ArrowRight", 0x4D, KeyGroup::kFunction},
      {"ArrowDown", 0x50, KeyGroup::kFunction},
      {"Delete", 0x53, KeyGroup::kFunction},
      {"Numpad7", 0x47, KeyGroup::kKeypad},
      {"NumpadEnter", 0x1C, KeyGroup::kKeypad},
      {"NumpadMultiply", 0x37, KeyGroup::kKeypad},
  };
  for (const CodeCase& c : cases) {
    const std::optional<machine::PcKey> key = web::PcKeyForCode(c.code);
    ASSERT_TRUE(key.has_value()) << c.code;
    EXPECT_EQ(key->scanCode, c.scanCode) << c.code;
    EXPECT_EQ(key->group, c.group) << c.code;
  }
  // Reload, fullscreen and the browser's tools stay the browser's; keys a PC
  // lacks give nothing.
  for (const char* code : {"F5", "F11", "F12", "MetaLeft", "ContextMenu", "", "keya"})
    EXPECT_FALSE(web::PcKeyForCode(code).has_value()) << code;
}

}  // namespace
