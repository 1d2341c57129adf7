// Runs one program as online judges run a submission: in namespaces of its
// own (no network, a root holding only the program, the system's libraries
// and one scratch folder), unable to make processes, under limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace board {

struct SandboxLimits {
  int cpuSeconds = 10;
  int wallSeconds = 30;
  uint64_t memoryBytes = uint64_t{512} << 20;  // address space; 0: none (ASan)
  uint64_t fileBytes = uint64_t{4} << 20;
  int openFiles = 64;
};

// Where the scratch folder appears inside the sandbox (its working folder).
inline constexpr const char* kSandboxFolder = "/scratch";

struct SandboxRun {
  std::filesystem::path program;                     // absolute; seen at the same path, read-only
  std::filesystem::path folder;                      // the scratch folder, read-write
  std::vector<std::filesystem::path> readOnlyFiles;  // shown in it by their names, read-only
  std::filesystem::path root;                        // an empty folder the sandbox's root is mounted on
  std::filesystem::path errPath;                     // standard error goes here (outside path)
  std::vector<std::string> environment;
  SandboxLimits limits;
};

// How the child ended, as the kernel told it.
struct SandboxEnd {
  std::string fault;  // set: the sandbox could not be made (the server's fault)
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
  bool timedOut = false;  // the wall clock ran out and the server killed it
  int64_t cpuMilliseconds = 0;
};

SandboxEnd RunSandboxed(const SandboxRun& run);

// A new vuro-board-verify-XXXXXX folder below `work`, held by a shared lock on `lock`
// (-1 where the file system takes no locks): a starting server removes
// only the folders nobody holds. Made again when a starting server took
// it between its making and its lock. Empty path: errno tells why.
struct HeldFolder {
  std::filesystem::path path;
  int lock = -1;
};
HeldFolder MakeHeldFolder(const std::filesystem::path& work);
inline constexpr const char* kScratchPrefix = "vuro-board-verify-";

// Sets the sandbox up once, the same way, without a program: the name of
// what this host lacks (pidfd_open, close_range, a namespace, seccomp...),
// or nothing. Its folders go below `work`, and are removed.
// For tests only: VURO_BOARD_PROBE_FAIL=NAME makes the step NAME fail in
// the probe (never in a real run), to show that the server then refuses
// to start.
std::optional<std::string> ProbeSandbox(const std::filesystem::path& program, const std::filesystem::path& work);

}  // namespace board
