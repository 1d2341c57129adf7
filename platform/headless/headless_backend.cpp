// Virtual time: the clock moves only inside the platform's waiting and
// polling operations, and the script's events take effect on the way.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine/machine.h"
#include "platform/machine/shown_text.h"
#include "platform/platform.h"

namespace headless {

namespace {

constexpr int64_t kPollNs = 10000;
constexpr int64_t kIdlePollingLimitNs = int64_t{60} * 1000000000;
constexpr uint8_t kExitScriptExhausted = 124;

class HeadlessBackend final : public machine::Backend {
 public:
  void Load(std::vector<Event> events) {
    events_ = std::move(events);
    next_ = 0;
    lastActivityNs_ = 0;
  }

  void AdvanceTo(int64_t ns, machine::WaitKind kind) override {
    ApplyUntil(ns);
    MoveClockTo(ns);
    // A display write is not a wait: a loop that only copies pages and
    // polls still runs out of input.
    if (kind != machine::WaitKind::kDisplayWrite) lastActivityNs_ = machine::Now();
  }

  void Poll() override {
    const int64_t target = machine::Now() + kPollNs;
    ApplyUntil(target);
    MoveClockTo(target);
    if (next_ == events_.size() && machine::Now() - lastActivityNs_ >= kIdlePollingLimitNs) Exhausted();
  }

  void WaitForKey() override {
    while (machine::KeysBuffered() == 0) {
      if (next_ == events_.size()) Exhausted();
      ApplyUntil(events_[next_].atNs);
    }
  }

 private:
  static void MoveClockTo(int64_t ns) {
    if (ns > machine::Now()) machine::SetNow(ns);
  }

  void ApplyUntil(int64_t ns) {
    while (next_ < events_.size() && events_[next_].atNs <= ns) {
      const Event& event = events_[next_++];
      MoveClockTo(event.atNs);
      Apply(event);
      lastActivityNs_ = machine::Now();
    }
  }

  static void Apply(const Event& event) {
    if (machine::ApplyScriptEvent(event)) return;
    if (!WriteShot(event.file)) std::fprintf(stderr, "vuro: shot %s: cannot write the screen file\n", machine::ShownText(event.file).c_str());
  }

  [[noreturn]] static void Exhausted() {
    std::fputs("input script exhausted\n", stderr);
    Halt(kExitScriptExhausted);
  }

  std::vector<Event> events_;
  size_t next_ = 0;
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
  std::vector<Event> events;
  int line = 0;
  std::string message;
  if (!ParseScript(script, events, line, message)) {
    error = "line " + std::to_string(line) + ": " + message;
    return false;
  }
  HeadlessBackend& backend = TheBackend();
  backend.Load(std::move(events));
  machine::Reset(settings, &backend);
  return true;
}

}  // namespace headless
