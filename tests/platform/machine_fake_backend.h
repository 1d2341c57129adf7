// A backend for the machine's own tests: time moves exactly where the
// machine says, keys come from a queue, and every call is counted.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine/machine.h"
#include "platform/machine/time/host_timing.h"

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

  // With instantWaits a wait for another program takes no real time; the
  // time asked for is added up instead.
  bool WaitForOthers(int64_t hostNs, const std::string& what) override {
    if (!instantWaits) return Backend::WaitForOthers(hostNs, what);
    waitedNs += hostNs;
    return !machine::CloseRequested();
  }

  // Each commit the host made: the file (device, inode) and the bytes it
  // held at that moment.
  struct Synced {
    dev_t device;
    ino_t inode;
    std::string bytes;
  };
  int SyncFileData(int fd) override {
    const int result = Backend::SyncFileData(fd);
    struct stat info {};
    if (result == 0 && ::fstat(fd, &info) == 0) {
      // Read afresh: the handle may be open for writing only.
      std::ifstream file("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
      synced.push_back({info.st_dev, info.st_ino, std::string(std::istreambuf_iterator<char>(file), {})});
    }
    return result;
  }
  // What the host last made durable of the file now under `path`: its
  // bytes, or nullopt when it never committed that file.
  std::optional<std::string> DurableBytesOf(const std::string& path) const {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    for (auto it = synced.rbegin(); it != synced.rend(); ++it)
      if (it->device == info.st_dev && it->inode == info.st_ino) return it->bytes;
    return std::nullopt;
  }

  static constexpr int64_t kPollNs = machine::kPollNs;
  std::deque<std::pair<uint8_t, uint8_t>> pendingKeys;  // (scan, char) handed out by WaitForKey
  std::optional<machine::WaitKind> lastKind;
  int advances = 0, polls = 0, keyWaits = 0, persists = 0;
  bool persistFails = false;                           // the backend cannot make file changes last
  bool unshared = false;                               // no other program changes the files
  int locksHeld = 0;                                   // the backend's own file locks
  uint16_t lockError = 0;                              // what taking one answers
  std::function<void(const std::string&)> whenLocked;  // e.g. another program's save arriving
  bool instantWaits = false;
  int64_t waitedNs = 0;
  std::vector<Synced> synced;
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
