// The watcher's side of a watched replay: starts the engine (this program
// again, headless, on the replay) and asks it for the screen at a moment.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace watch {

struct Shared;

class Watcher {
 public:
  Watcher() = default;
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Runs `program` with `arguments` and `environment` (NAME=value; the
  // engine's own variable is added) in `folder`, which must hold the data
  // files and nothing the player keeps. False with `error` when it cannot.
  bool Start(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment, const std::string& folder, std::string& error);
  // The screen straight play shows at `ns`, the moment the clock first
  // reaches it; past the program's end, its last screen. `shownNs`: the
  // moment shown. False with `error` when the engine failed.
  bool ScreenAt(int64_t ns, machine::ScreenState& screen, int64_t& shownNs, std::string& error);
  // The program's end, once a run has reached it; -1 before.
  int64_t EndNs();
  // Ends every copy of the run.
  void Stop();

  // For the measurements: the processes of the run now, the paused
  // copies and the runner.
  std::vector<pid_t> Copies();
  // The moments the runs have passed so far where a level started (or,
  // `signatures`, a signature was made), in order.
  std::vector<int64_t> Marks(bool signatures);
  // The program's exit status at its end, once a run has reached it; -1
  // before.
  int EndStatus();
  // The console text of the whole program, once a run has reached its end.
  std::string EndConsole();
  // The folder of the run that reached the program's end, where its files
  // are as the game left them; "" before.
  std::string EndFolder();

 private:
  Shared* shared_ = nullptr;
  pid_t engine_ = -1;
};

}  // namespace watch
