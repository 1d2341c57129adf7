// A backend for the machine's own tests: time moves exactly where the
// machine says, keys come from a queue, and every call is counted.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/machine/machine.h"

namespace machinetest {

class FakeBackend final : public machine::Backend {
 public:
  void AdvanceTo(int64_t ns, machine::WaitKind kind) override {
    machine::SetNow(ns);
    lastKind = kind;
    ++advances;
  }
  void Poll() override {
    machine::SetNow(machine::Now() + kPollNs);
    ++polls;
  }
  void WaitForKey() override {
    ++keyWaits;
    if (pendingKeys.empty()) {
      ADD_FAILURE() << "ReadKey waited with no key left to give";
      machine::KeyPress(0x01, 0x1B);  // Esc, so the test can go on
      return;
    }
    auto [scan, code] = pendingKeys.front();
    pendingKeys.pop_front();
    machine::KeyPress(scan, code);
  }

  bool FilesUnshared() const override { return unshared; }

  bool PersistFiles() override {
    ++persists;
    return !persistFails;
  }

  uint16_t LockFile(const std::string& path) override {
    if (lockError != 0) return lockError;
    ++locksHeld;
    if (whenLocked) whenLocked(path);
    return 0;
  }
  void UnlockFile(const std::string&) override { --locksHeld; }

  static constexpr int64_t kPollNs = 10000;
  std::deque<std::pair<uint8_t, uint8_t>> pendingKeys;  // (scan, char) handed out by WaitForKey
  std::optional<machine::WaitKind> lastKind;
  int advances = 0, polls = 0, keyWaits = 0, persists = 0;
  bool persistFails = false;  // the backend cannot make file changes last
  bool unshared = false;      // no other program changes the files
  int locksHeld = 0;          // the backend's own file locks
  uint16_t lockError = 0;     // what taking one answers
  std::function<void(const std::string&)> whenLocked;  // e.g. another program's save arriving
};

// A fresh machine on `backend` at 1998-03-05 12:00:00 (or `clock`).
inline void PowerOn(FakeBackend& backend, machine::Profile profile = {},
                    const std::string& clock = "1998-03-05 12:00:00") {
  machine::Settings settings;
  settings.video = machine::Video::kHeadless;
  settings.profile = profile;
  int64_t start = 0;
  ASSERT_TRUE(machine::ParseClock(clock, start)) << clock;
  settings.clockStart = start;
  machine::Reset(settings, &backend);
}

}  // namespace machinetest
