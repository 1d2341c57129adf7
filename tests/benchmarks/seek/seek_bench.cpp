// vuro-seek-bench: seeks in a 10-minute watched replay, as the window's
// build makes them (platform/watch): the first pass to the end, then
// random moments forward and backward, medians in milliseconds; and the
// memory the paused copies take. Run by hand (docs/performance.md).
// Usage: vuro-seek-bench [SEEKS]   (20)
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/watch/watch_client.h"

extern "C" char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int64_t kMs = 1000000;

// Seven games of about 97 s: START, a level of aiming and a shot a second
// until its time is out, a signature, the table, back to the menu.
std::string TenMinutes() {
  std::string script = "key enter\nwait 2000\n";
  for (int game = 0; game < 7; ++game) {
    script += "key enter\n";
    for (int i = 0; i < 90 * 20; ++i) {
      script += "wait 50\nmove 3 " + std::to_string(i % 40 < 20 ? 1 : -1) + "\n";
      if (i % 20 == 0) script += "click\n";
    }
    script += "type B" + std::to_string(game) + "\nkey enter\nwait 4000\nkey esc\nwait 2000\n";
  }
  return script;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// kB of a process's memory as /proc/PID/smaps_rollup counts it.
long Field(pid_t pid, const std::string& name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(file, line);)
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int seeks = argc > 1 ? std::atoi(argv[1]) : 20;
  const fs::path dir = fs::temp_directory_path() / ("vuro-seek-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(VURO_DATA_DIR))
    fs::copy_file(entry.path(), dir / entry.path().filename());
  std::ofstream(dir / "ten-minutes.txt") << TenMinutes();
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("VURO_", 0) != 0) env.emplace_back(*e);
  env.push_back("VURO_VIDEO=headless");
  env.push_back("VURO_CLOCK=1998-03-05 12:00:00");
  env.push_back("VURO_INPUT=" + (dir / "ten-minutes.txt").string());

  watch::Watcher watcher;
  std::string error;
  machine::ScreenState screen;
  int64_t shown = 0;
  auto start = std::chrono::steady_clock::now();
  if (!watcher.Start(VURO_BINARY, {"-l"}, env, dir.string(), error) ||
      !watcher.ScreenAt(int64_t{3600} * 1000 * kMs, screen, shown, error)) {
    std::fprintf(stderr, "vuro-seek-bench: %s\n", error.c_str());
    return 1;
  }
  const double firstPass = Since(start);
  const int64_t length = watcher.EndNs();
  if (length < 60 * int64_t{1000} * kMs) {
    std::fprintf(stderr, "vuro-seek-bench: the replay ended after %.1f s\n", static_cast<double>(length) / 1e9);
    return 1;
  }
  std::mt19937_64 random(35);
  std::uniform_int_distribution<int64_t> moment(0, length - 1);
  std::vector<double> forward, backward;
  int64_t at = length;
  while (static_cast<int>(std::min(forward.size(), backward.size())) < seeks) {
    const int64_t to = moment(random) / kMs * kMs;
    start = std::chrono::steady_clock::now();
    if (!watcher.ScreenAt(to, screen, shown, error)) {
      std::fprintf(stderr, "vuro-seek-bench: %s\n", error.c_str());
      return 1;
    }
    (to < at ? backward : forward).push_back(Since(start));
    at = to;
  }
  // A watcher playing on at 1x asks for the next frame, 14.3 ms on.
  std::vector<double> steps;
  for (int i = 0; i < 200; ++i) {
    start = std::chrono::steady_clock::now();
    watcher.ScreenAt(at + int64_t{i} * 14286000, screen, shown, error);
    steps.push_back(Since(start));
  }
  long pss = 0, privateKb = 0;
  const std::vector<pid_t> copies = watcher.Copies();
  for (pid_t pid : copies) {
    pss += Field(pid, "Pss");
    privateKb += Field(pid, "Private_Dirty");
  }
  std::printf("replay length              %.1f s\n", static_cast<double>(length) / 1e9);
  std::printf("first pass to the end      %.1f ms\n", firstPass);
  std::printf("seek forward, median       %.2f ms (%zu)\n", Median(forward), forward.size());
  std::printf("seek backward, median      %.2f ms (%zu)\n", Median(backward), backward.size());
  std::printf("next frame at 1x, median   %.3f ms\n", Median(steps));
  std::printf("copies                     %zu\n", copies.size());
  std::printf("their memory: PSS          %.1f MB (%.0f kB a copy)\n", pss / 1024.0,
              copies.empty() ? 0.0 : static_cast<double>(pss) / static_cast<double>(copies.size()));
  std::printf("their private dirty        %.1f MB\n", privateKb / 1024.0);
  watcher.Stop();
  fs::remove_all(dir);
  return 0;
}
