/*
 * Runs the game binary as a child process in a folder of its own and collects what it leaves
 * behind. StartVuro picks or fills the game folder, writes the script beside it, prepares the
 * environment and forks; FinishVuro waits for that process and then reads its output files.
 * RunVuro joins the two halves. The folders come from FreshDirectory, whose first call also
 * registers the clean-up of their common root.
 */
#include "tests/support/run_vuro.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vurotest {

namespace fs = std::filesystem;

namespace {

// Parameterised tests have slashes in their names, which would turn one folder name into several
// levels. Outside a running test there is no test info, and the name is "run".
std::string TestName() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "run";
  for (char& c : name)
    if (c == '/' || c == ' ') c = '_';
  return name;
}

}  // namespace

// This test program's scratch folders; removed when it ends unless a test
// failed or VURO_KEEP_TEST_FILES is set, so that a failure can be looked at.
class ScratchFolder : public testing::Environment {
 public:
  // The process id keeps test programs that run at the same time out of each other's folders.
  static fs::path Root() { return fs::temp_directory_path() / ("vuro-tests-" + std::to_string(getpid())); }
  void TearDown() override {
    if (std::getenv("VURO_KEEP_TEST_FILES") != nullptr) return;
    if (testing::UnitTest::GetInstance()->failed_test_count() > 0) return;
    std::error_code ignored;
    fs::remove_all(Root(), ignored);
  }
};

fs::path DataDirectory() { return VURO_DATA_DIR; }

fs::path FreshDirectory(const std::string& name) {
  static std::atomic<int> counter{0};
  // The initialiser of a static runs once, so the clean-up is registered a single time however
  // many folders are made.
  static const bool registered = (testing::AddGlobalTestEnvironment(new ScratchFolder), true);
  (void)registered;
  // The counter tells apart folders that one test asks for under the same name: "-game-0", then
  // "-game-1".
  fs::path dir = ScratchFolder::Root() / (TestName() + "-" + name + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

fs::path GameDirectory(const std::string& name) {
  fs::path dir = FreshDirectory(name);
  for (const auto& entry : fs::directory_iterator(DataDirectory()))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), dir / entry.path().filename());
  return dir;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A closing CR LF adds no empty line, but empty lines in between are kept: "A\r\n\r\nB\r\n" gives
// "A", "" and "B". A last line without CR LF still counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

RunResult RunVuro(const RunOptions& options) {
  RunningVuro running = StartVuro(options);
  return FinishVuro(running);
}

RunningVuro StartVuro(const RunOptions& options) {
  RunningVuro running;
  RunResult& result = running.result;
  result.dir = options.dir.empty() ? GameDirectory("game") : options.dir;
  // The side files lie next to the game folder, not in it, so they never mix with the files the
  // game finds or writes there.
  const std::string side = result.dir.filename().string() + options.tag;
  const fs::path outPath = running.outPath = result.dir.parent_path() / (side + ".stdout");
  const fs::path errPath = running.errPath = result.dir.parent_path() / (side + ".stderr");
  const fs::path scriptPath = result.dir.parent_path() / (side + ".script");

  std::vector<std::pair<std::string, std::string>> env;
  if (!options.video.empty()) env.emplace_back("VURO_VIDEO", options.video);
  if (!options.clock.empty()) env.emplace_back("VURO_CLOCK", options.clock);
  if (!options.machine.empty()) env.emplace_back("VURO_MACHINE", options.machine);
  if (!options.script.empty()) {
    WriteFile(scriptPath, options.script);
    env.emplace_back("VURO_INPUT", scriptPath.string());
  }
  // These go last because the child sets the list in order, overwriting: a later entry of the same
  // name wins.
  for (const auto& pair : options.env) env.push_back(pair);

  std::vector<std::string> argv{VURO_BINARY};
  argv.insert(argv.end(), options.args.begin(), options.args.end());

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Values inherited from the shell that runs the tests must not change a run, so they are
    // cleared before the wanted ones are set.
    unsetenv("VURO_VIDEO");
    unsetenv("VURO_INPUT");
    unsetenv("VURO_CLOCK");
    unsetenv("VURO_MACHINE");
    unsetenv("VURO_RECORD");
    unsetenv("VURO_CAPTURE");
    unsetenv("VURO_FAULTS");
    unsetenv("VURO_BOARD");
    unsetenv("VURO_BOARD_WAIT");
    // The developer's own settings file stays out of window runs too.
    unsetenv("VURO_CONFIG");
    setenv("XDG_CONFIG_HOME", (result.dir / "no-config").c_str(), 1);
    for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 250 and 251 mean the game never ran: the first that its files or folder could not be set up,
    // the second that execv failed. _exit ends the forked copy without running the test program's
    // exit handlers.
    if (in < 0 || out < 0 || err < 0 || chdir(result.dir.c_str()) != 0) _exit(250);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(251);
  }
  running.pid = pid;
  return running;
}

RunResult FinishVuro(RunningVuro& running) {
  RunResult result = running.result;
  int status = 0;
  while (waitpid(running.pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  // Read only after the wait, when the process has ended and its output is complete.
  result.out = ReadFile(running.outPath);
  result.err = ReadFile(running.errPath);
  return result;
}

}  // namespace vurotest
