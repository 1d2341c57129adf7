// Virtual time: the clock moves only inside the platform's waiting and
// polling operations, and the script's events take effect on the way.
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/core/shown_text.h"
#include "platform/headless/headless.h"
#include "platform/machine/input/host_input_schedule.h"
#include "platform/machine/machine.h"
#include "platform/machine/time/host_timing.h"
#include "platform/platform.h"

namespace headless {

namespace {

using machine::kPollNs;
constexpr int64_t kIdlePollingLimitNs = int64_t{60} * 1000000000;
constexpr uint8_t kExitScriptExhausted = 124;
constexpr uint8_t kExitBadScript = 64;

class HeadlessBackend final : public machine::Backend {
 public:
  void Load(machine::ScriptReader script) {
    script_ = std::move(script);
    lastActivityNs_ = 0;
    NotQuiet();
  }

  void AdvanceTo(int64_t ns, machine::WaitKind kind) override {
    ApplyUntil(ns);
    MoveClockTo(ns);
    // A display write is not a wait: a loop that only copies pages and
    // polls still runs out of input.
    if (kind != machine::WaitKind::kDisplayWrite) {
      lastActivityNs_ = machine::Now();
      NotQuiet();
    }
  }

  void Poll() override {
    const int64_t target = machine::Now() + kPollNs;
    ApplyUntil(target);
    MoveClockTo(target);
    if (Next() == nullptr && machine::Now() - lastActivityNs_ >= kIdlePollingLimitNs) Exhausted();
  }

  void WaitForKey() override {
    // A close back to ReadKey, which acts on it, as the window does.
    while (machine::KeysBuffered() == 0 && !machine::CloseRequested()) {
      const Event* next = Next();
      if (next == nullptr) Exhausted();
      ApplyUntil(next->atNs);
    }
  }

 private:
  // Every poll asks again, until the next look at the script: after
  // anything that changes the next event or the last activity.
  static void NotQuiet() { machine::SetQuietPolls(kPollNs, std::numeric_limits<int64_t>::min()); }

  static void MoveClockTo(int64_t ns) {
    if (ns > machine::Now()) machine::SetNow(ns);
  }

  // The next event, nullptr when none is left. The script was checked
  // whole before the start; a line that reads otherwise now (the file
  // changed under the run) stops it as a bad line would have.
  const Event* Next() {
    const Event* next = script_.Peek();
    if (next == nullptr && script_.Failed()) {
      std::fprintf(stderr, "vuro: VURO_INPUT: line %d: %s\n", script_.ErrorLine(), script_.Error().c_str());
      Halt(kExitBadScript);
    }
    // The game polls port 60h in loops of up to millions of rounds (a
    // table waiting for a key): until the next event, or the end of the
    // idle polling, a poll only moves the clock, and the machine does that
    // without asking. A script that has ended stays ended (and a failed
    // one has halted): with no event left, only the idle polling's end can
    // come.
    machine::SetQuietPolls(kPollNs, next != nullptr ? next->atNs : lastActivityNs_ + kIdlePollingLimitNs);
    return next;
  }

  void ApplyUntil(int64_t ns) {
    while (const Event* next = Next()) {
      if (next->atNs > ns) break;
      const Event event = *next;
      script_.Pop();
      NotQuiet();
      Deliver(event);
      lastActivityNs_ = machine::Now();
    }
  }

  // At its instant, as every backend delivers input (host_input_schedule.h);
  // a shot is this backend's own.
  static void Deliver(const Event& event) {
    if (machine::Deliver(event)) return;
    if (!WriteShot(event.file))
      std::fprintf(stderr, "vuro: shot %s: cannot write the screen file\n", board::ShownText(event.file).c_str());
  }

  [[noreturn]] static void Exhausted() {
    std::fputs("input script exhausted\n", stderr);
    Halt(kExitScriptExhausted);
  }

  machine::ScriptReader script_;
  // The last wait, or the last event applied: 60 s of nothing but polling
  // after it, with no events left, means no input can come any more.
  int64_t lastActivityNs_ = 0;
};

HeadlessBackend& TheBackend() {
  static HeadlessBackend backend;
  return backend;
}

}  // namespace

bool Start(const machine::Settings& settings, std::string_view script, std::string& error) {
  return StartReading(settings, machine::ScriptReader(std::make_unique<machine::ScriptLines>(std::string(script))),
                      error);
}

bool StartReading(const machine::Settings& settings, machine::ScriptReader script, std::string& error) {
  if (!script.CheckWhole()) {
    error = "line " + std::to_string(script.ErrorLine()) + ": " + script.Error();
    return false;
  }
  HeadlessBackend& backend = TheBackend();
  backend.Load(std::move(script));
  machine::Reset(settings, &backend);
  return true;
}

}  // namespace headless
