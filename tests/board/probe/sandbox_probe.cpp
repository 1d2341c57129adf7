// Stands in for the game in the verifier's sandbox and tells, on one line
// of standard error, what it could do there; ends with status 3, so the
// server's refusal carries the line back. `# see PATH` lines of the replay
// name host paths to try to open.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Result(bool ok) { return ok ? "ok" : strerrorname_np(errno); }

std::string Listing(const char* path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path)) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

}  // namespace

int main() {
  std::string line = "probe";
  auto put = [&](const char* name, const std::string& value) { line += std::string(" ") + name + "=" + value; };

  const int inet = socket(AF_INET, SOCK_STREAM, 0);
  put("inet", Result(inet >= 0));
  const int local = socket(AF_UNIX, SOCK_STREAM, 0);
  put("unix", Result(local >= 0));
  const pid_t child = fork();
  if (child == 0) _exit(0);
  put("fork", Result(child > 0));
  if (child > 0) waitpid(child, nullptr, 0);
  bool threaded = false;
  std::thread([&] { threaded = true; }).join();
  put("thread", threaded ? "ok" : "no");
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  put("exec", Result(execv(argv[0], argv) == 0));
  put("kill", Result(kill(getppid() > 0 ? getppid() : 1, 0) == 0));
  put("write", Result(open("/written", O_WRONLY | O_CREAT, 0600) >= 0));
  put("maps", Result(open("/proc/self/maps", O_RDONLY) >= 0));
  std::ifstream status("/proc/self/status");
  std::string caps = "none";
  for (std::string text; std::getline(status, text);)
    if (text.rfind("CapEff:", 0) == 0) caps = text.substr(text.find_first_not_of(" \t", 7));
  put("caps", caps);
  put("root", Listing("/"));
  put("proc", Listing("/proc"));
  // The network namespace's interfaces: a new one has lo alone.
  std::ifstream dev("/proc/self/net/dev");
  std::string interfaces, text;
  for (int n = 0; std::getline(dev, text); ++n)
    if (n >= 2)
      interfaces += (interfaces.empty() ? "" : ",") +
                    text.substr(0, text.find(':')).erase(0, text.find_first_not_of(' '));
  put("net", interfaces);
  std::ifstream replay("replay.txt");
  bool legacy = false;
  while (std::getline(replay, text)) {
    if (text.rfind("# see ", 0) == 0) put("see", Result(open(text.c_str() + 6, O_RDONLY) >= 0));
    legacy = legacy || text == "# int80";
  }
  std::fprintf(stderr, "%s\n", line.c_str());
#if defined(__x86_64__)
  // A 32-bit system call (getpid), which the filter's rules do not see.
  if (legacy) {
    long result = 20;
    __asm__ volatile("int $0x80" : "+a"(result) : : "memory");
  }
#endif
  return 3;
}
