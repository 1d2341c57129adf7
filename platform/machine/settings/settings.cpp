// The environment variables that configure the emulated PC.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "board/core/shown_text.h"
#include "platform/machine/machine.h"
#include "platform/machine/settings/settings_file.h"
#include "platform/machine/settings/settings_table.h"
#include "platform/machine/time/civil_time.h"

namespace machine {

namespace {

// Whole decimal number, digits only, within 0..maxValue.
bool ParseNumber(std::string_view text, uint64_t maxValue, uint64_t& value) {
  // The largest 64-bit number has 20 digits, so longer text is refused at once, even if it is only
  // leading zeros. A 20-digit number that is still too large fails in from_chars. The value may be
  // written even when the result is false, so callers use it only on true.
  if (text.empty() || text.size() > 20) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value <= maxValue;
}

bool ParseYesNo(std::string_view text, bool& value) {
  if (text == "yes") {
    value = true;
    return true;
  }
  if (text == "no") {
    value = false;
    return true;
  }
  return false;
}

bool ParseCpu(std::string_view text, Cpu& cpu) {
  struct Name {
    std::string_view text;
    Cpu cpu;
  };
  static constexpr Name kNames[] = {
      {"8086", Cpu::k8086}, {"286", Cpu::k286}, {"386", Cpu::k386}, {"486", Cpu::k486}, {"cpuid", Cpu::kCpuid}};
  for (const Name& name : kNames) {
    if (text == name.text) {
      cpu = name.cpu;
      return true;
    }
  }
  return false;
}

// Fixed-width digits at `at`.
bool Digits(std::string_view text, size_t at, size_t count, int& value) {
  // Text that ends too early fails like a wrong character, so callers need not check the length
  // first. "07" gives 0 * 10 + 0 = 0, then 0 * 10 + 7 = 7.
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Sets the one field that the key names. Each number is checked against the range of its field
// before the cast, which would otherwise cut it silently: 256 for dos would become 0. False stands
// for a bad value and for an unknown key alike, so ParseMachine asks IsKnownKey first to word the
// error.
bool SetOne(std::string_view key, std::string_view value, Profile& profile) {
  uint64_t number = 0;
  if (key == "cpu") return ParseCpu(value, profile.cpu);
  if (key == "vga") return ParseYesNo(value, profile.vga);
  if (key == "mouse") return ParseYesNo(value, profile.mouse);
  if (key == "family") {
    if (!ParseNumber(value, 15, number)) return false;
    profile.family = static_cast<uint8_t>(number);
    return true;
  }
  if (key == "maxleaf") {
    if (!ParseNumber(value, UINT32_MAX, number)) return false;
    profile.maxLeaf = static_cast<uint32_t>(number);
    return true;
  }
  if (key == "windows" || key == "dos") {
    if (!ParseNumber(value, 255, number)) return false;
    (key == "dos" ? profile.dos : profile.windows) = static_cast<uint8_t>(number);
    return true;
  }
  if (key == "memory") {
    if (!ParseNumber(value, UINT32_MAX, number)) return false;
    profile.memory = static_cast<uint32_t>(number);
    return true;
  }
  return false;
}

// This list must match the keys SetOne handles: one missing here is refused as unknown, and one
// missing there is reported as a bad value.
bool IsKnownKey(std::string_view key) {
  for (std::string_view known : {"cpu", "family", "maxleaf", "windows", "dos", "vga", "mouse", "memory"}) {
    if (key == known) return true;
  }
  return false;
}

// An unset or empty variable means its default (or the settings file's).
std::string_view Environment(const char* name) {
  const char* value = Setting(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

// 23 characters are the 19 of the plain form, a point and three digits: "2024-01-02 03:04:05.250"
// gives 250 milliseconds, and the first 19 go to the other overload. Any other length goes there
// whole, with milliseconds at 0.
bool ParseClock(const std::string& text, int64_t& secondsSinceEpoch, int& milliseconds) {
  milliseconds = 0;
  if (text.size() == 23) {
    if (text[19] != '.' || !Digits(text, 20, 3, milliseconds)) return false;
    return ParseClock(text.substr(0, 19), secondsSinceEpoch);
  }
  return ParseClock(text, secondsSinceEpoch);
}

// The separators are checked by position, then the digits, then the ranges. In the range test the
// month comes before the day, so DaysInMonth is asked only about a month from 1 to 12. The result
// is written only when everything holds.
bool ParseClock(const std::string& text, int64_t& secondsSinceEpoch) {
  // YYYY-MM-DD HH:MM:SS, nothing more, nothing less.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return false;
  }
  int year, month, day, hour, minute, second;
  if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) ||
      !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second)) {
    return false;
  }
  // DOS keeps dates from 1980 to 2099 only.
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 || day > civil::DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  secondsSinceEpoch = civil::DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

// Writes the 23-character form that ParseClock reads back, given milliseconds from 0 to 999. Of
// the seconds within the day, 11045 gives 11045 / 3600 = 3 hours, 184 % 60 = 4 minutes and 11045 %
// 60 = 5 seconds. The seconds must not be negative: % would then give a negative time of day.
std::string ClockText(int64_t secondsSinceEpoch, int milliseconds) {
  const int64_t days = secondsSinceEpoch / 86400;
  const int64_t ofDay = secondsSinceEpoch % 86400;
  const civil::Date date = civil::CivilFromDays(days);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", date.year, date.month, date.day,
                static_cast<int>(ofDay / 3600), static_cast<int>(ofDay / 60 % 60), static_cast<int>(ofDay % 60),
                milliseconds);
  return text;
}

std::string MachineText(const Profile& profile) {
  // Indexed by the value of Cpu, so the names must stand in the order of that enum, and be spelled
  // as ParseCpu reads them.
  static constexpr const char* kCpuNames[] = {"8086", "286", "386", "486", "cpuid"};
  return std::string("cpu=") + kCpuNames[static_cast<int>(profile.cpu)] + ",family=" + std::to_string(profile.family) +
         ",maxleaf=" + std::to_string(profile.maxLeaf) + ",windows=" + std::to_string(profile.windows) +
         ",dos=" + std::to_string(profile.dos) + ",vga=" + (profile.vga ? "yes" : "no") +
         ",mouse=" + (profile.mouse ? "yes" : "no") + ",memory=" + std::to_string(profile.memory);
}

bool ParseMachine(const std::string& text, Profile& profile, std::string& error) {
  // Work goes on in a copy, so an error leaves the caller's profile as it was. Keys the text does
  // not name keep the values passed in, and of a repeated key the last one counts. Empty text
  // changes nothing.
  Profile parsed = profile;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // The loop ends on an empty rest, so a trailing comma as in "cpu=386," would go unnoticed
    // without this test. An empty item between two commas is caught below, as it has no equals
    // sign.
    if (comma != std::string_view::npos && rest.empty()) {
      error = "VURO_MACHINE: a setting is missing after the last comma";
      return false;
    }
    size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      error = "VURO_MACHINE: " + board::Quoted(item) + " is not key=value";
      return false;
    }
    std::string_view key = item.substr(0, equals);
    std::string_view value = item.substr(equals + 1);
    if (!IsKnownKey(key)) {
      error = "VURO_MACHINE: unknown key " + board::Quoted(key);
      return false;
    }
    if (!SetOne(key, value, parsed)) {
      error = "VURO_MACHINE: bad value " + board::Quoted(value) + " for " + std::string(key);
      return false;
    }
  }
  profile = parsed;
  return true;
}

bool ParseFaults(const std::string& text, FaultPlan& plan, std::string& error) {
  // Starts from an empty plan, not from the caller's, so empty text clears the faults. Kinds may
  // be combined: "fail=3:5,cut=10" gives failAt 3, failError 5 and powerCutAt 10. Of a repeated
  // kind the last one counts.
  FaultPlan parsed;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    uint64_t at = 0, code = 0;
    bool ok = false;
    if (item.substr(0, 5) == "fail=") {
      std::string_view value = item.substr(5);
      size_t colon = value.find(':');
      ok = colon != std::string_view::npos && ParseNumber(value.substr(0, colon), UINT32_MAX, at) && at > 0 &&
           ParseNumber(value.substr(colon + 1), UINT8_MAX, code) && code > 0;
      parsed.failAt = static_cast<uint32_t>(at);
      parsed.failError = static_cast<uint16_t>(code);
    } else if (item.substr(0, 4) == "cut=") {
      ok = ParseNumber(item.substr(4), UINT32_MAX, at) && at > 0;
      parsed.powerCutAt = static_cast<uint32_t>(at);
    } else if (item.substr(0, 6) == "close=") {
      ok = ParseNumber(item.substr(6), UINT32_MAX, at) && at > 0;
      parsed.closeAt = static_cast<uint32_t>(at);
    }
    // An item of no known kind also ends here, since nothing has set ok. Numbers stored from a bad
    // item do no harm, as parsed is dropped on this return.
    if (!ok || (comma != std::string_view::npos && rest.empty())) {
      // An error number is an exit status too: above 255 it would read as another.
      error = "VURO_FAULTS: " + board::Quoted(item) + " is not fail=N:ERROR, cut=N or close=N (N from 1, ERROR 1..255)";
      return false;
    }
  }
  plan = parsed;
  return true;
}

bool ParseMoment(std::string_view text, int64_t& ns) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // One side of the point may be empty, so ".5" and "42." pass, but not both. A second point falls
  // into the fraction and fails the digit test. At most 9 whole digits keep the value below 10^18
  // nanoseconds, which fits in 64 bits.
  if (whole.size() + fraction.size() == 0 || whole.size() > 9 || !digits(whole) || !digits(fraction)) return false;
  int64_t value = 0;
  for (char c : whole) value = value * 10 + (c - '0');
  value *= 1000000000;
  // Past the nanosecond, digits change nothing.
  int64_t scale = 100000000;
  // The first digit after the point is worth 100000000 ns and each next one a tenth of that:
  // "42.5" gives 42000000000 + 500000000. After nine digits the scale reaches 0 and the loop
  // stops.
  for (size_t i = 0; i < fraction.size() && scale > 0; ++i, scale /= 10) value += (fraction[i] - '0') * scale;
  ns = value;
  return true;
}

// Stops at the first bad variable, with its name in the error. Everything is gathered in a local
// copy and handed over at the end, so a failure leaves the caller's settings untouched.
bool ReadSettings(Settings& settings, std::string& error) {
  Settings read;
  // In the order of the table's words.
  static constexpr Video kVideos[] = {Video::kSdl, Video::kHeadless};
  if (!ChooseWord("VURO_VIDEO", Environment("VURO_VIDEO"), kVideos, read.video, error)) return false;
  read.inputScript = std::string(Environment("VURO_INPUT"));
  std::string clock(Environment("VURO_CLOCK"));
  if (!clock.empty()) {
    int64_t start = 0;
    if (!ParseClock(clock, start, read.clockMilliseconds)) {
      error = "VURO_CLOCK: " + board::Quoted(clock) +
              " is not a date and time YYYY-MM-DD HH:MM:SS[.mmm] from 1980 to 2099";
      return false;
    }
    read.clockStart = start;
  }
  const std::string_view profile = Environment("VURO_MACHINE");
  if (!ParseMachine(std::string(profile), read.profile, error)) return false;
  // Taken from the text itself, because a profile spelled out with the default values could not be
  // told from one not given.
  read.profileGiven = !profile.empty();
  read.recordPath = std::string(Environment("VURO_RECORD"));
  read.capturePath = std::string(Environment("VURO_CAPTURE"));
  read.signatureShots = std::string(Environment("VURO_SIGNATURE_SHOTS"));
  static constexpr int kRates[] = {70, 35};
  if (!ChooseWord("VURO_CAPTURE_FPS", Environment("VURO_CAPTURE_FPS"), kRates, read.captureFps, error)) return false;
  for (auto [name, moment] :
       {std::pair{"VURO_CAPTURE_FROM", &read.captureFromNs}, std::pair{"VURO_CAPTURE_TO", &read.captureToNs}}) {
    const std::string_view text = Environment(name);
    // Unset leaves the moment without a value, which the checks below tell apart from a given 0.
    if (text.empty()) continue;
    int64_t ns = 0;
    if (!ParseMoment(text, ns)) {
      error = std::string(name) + ": " + board::Quoted(text) +
              " is not a number of seconds from the start (42 or 42.5)";
      return false;
    }
    *moment = ns;
  }
  // Needs capturePath and both moments already read. When both limits are given, the error names
  // the first.
  if ((read.captureFromNs || read.captureToNs) && read.capturePath.empty()) {
    error = std::string(read.captureFromNs ? "VURO_CAPTURE_FROM" : "VURO_CAPTURE_TO") +
            ": limits a capture, and VURO_CAPTURE names none";
    return false;
  }
  // Equal moments pass; only an end before the start is refused.
  if (read.captureFromNs && read.captureToNs && *read.captureToNs < *read.captureFromNs) {
    error = "VURO_CAPTURE_TO: " + board::Quoted(Environment("VURO_CAPTURE_TO")) + " is before VURO_CAPTURE_FROM " +
            board::Quoted(Environment("VURO_CAPTURE_FROM"));
    return false;
  }
  if (!ParseFaults(std::string(Environment("VURO_FAULTS")), read.faults, error)) return false;
  settings = read;
  return true;
}

}  // namespace machine
