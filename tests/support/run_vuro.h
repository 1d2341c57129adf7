// Runs the built program through its headless contract.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vurotest {

struct RunOptions {
  std::vector<std::string> args;              // command-line parameters
  std::string script;                         // input script text; written to a file
  std::string clock = "1998-03-05 12:00:00";  // VURO_CLOCK; empty: unset
  std::string machine;                        // VURO_MACHINE; empty: unset
  std::string video = "headless";             // VURO_VIDEO; empty: unset
  // Extra environment variables, or overrides of the ones above.
  std::vector<std::pair<std::string, std::string>> env;
  // The game folder; empty: a fresh folder with the data files copied in.
  std::filesystem::path dir;
  // Tells apart the side files (script, stdout, stderr) of runs that share
  // a folder at the same time.
  std::string tag;
};

struct RunResult {
  int exitCode = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;  // standard output (the console mirror)
  std::string err;  // standard error
  std::filesystem::path dir;
};

// A fresh empty folder below the test's temporary directory.
std::filesystem::path FreshDirectory(const std::string& name);
// A fresh folder holding the ten data files.
std::filesystem::path GameDirectory(const std::string& name);
std::filesystem::path DataDirectory();

RunResult RunVuro(const RunOptions& options);

// The same in two halves, for runs side by side: StartVuro returns at once
// with the process running, FinishVuro waits for it.
struct RunningVuro {
  int pid = -1;
  std::filesystem::path outPath, errPath;
  RunResult result;
};
RunningVuro StartVuro(const RunOptions& options);
RunResult FinishVuro(RunningVuro& running);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// The console transcript split at CR LF.
std::vector<std::string> Lines(const std::string& text);

}  // namespace vurotest
