#include "board/sandbox.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <system_error>

namespace board {

namespace fs = std::filesystem;

namespace {

// The steps of the child's set-up, each named in the fault when it fails.
enum Step : int {
  kFiles,
  kCloseRange,
  kDeathSignal,
  kUserNamespace,
  kIdMap,
  kMountNamespace,
  kNetworkNamespace,
  kMounts,
  kPivotRoot,
  kCapabilities,
  kLimits,
  kNoNewPrivileges,
  kSeccomp,
  kExec,
  kPidfdOpen,  // the server's side: the wall clock's watch
  kStepCount
};
constexpr std::array<const char*, kStepCount> kStepNames = {"files",
                                                            "close_range",
                                                            "a parent-death signal",
                                                            "user namespace",
                                                            "uid/gid map",
                                                            "mount namespace",
                                                            "network namespace",
                                                            "mounts",
                                                            "pivot_root",
                                                            "capabilities",
                                                            "limits",
                                                            "no_new_privs",
                                                            "seccomp",
                                                            "execve",
                                                            "pidfd_open"};

struct Report {
  int step = 0;
  int error = 0;
};

// A mount or file the child makes in its new root; every string is made
// before the fork, as the child of a threaded process may not allocate.
struct Op {
  enum Kind { kDirectory, kFile, kSymlink, kBind, kBindProc } kind;
  const char* source;     // kBind: the host's path; kSymlink: the link's text
  const char* target;     // below the new root, as the host sees it
  unsigned long remount;  // kBind, kBindProc: the flags of the read-only (or not) remount
};

struct Plan {
  std::deque<std::string> strings;  // stable addresses
  std::vector<Op> ops;
  const char* Keep(std::string text) { return strings.emplace_back(std::move(text)).c_str(); }
};

// The flags a bind mount's remount has to keep: a user namespace may not
// clear those of the mount it copies, and no suid or device file is wanted.
unsigned long KeptFlags(const fs::path& source) {
  struct statvfs info {};
  unsigned long flags = MS_NOSUID | MS_NODEV;
  if (statvfs(source.c_str(), &info) != 0) return flags;
  if (info.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (info.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (info.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  else if (info.f_flag & ST_RELATIME)
    flags |= MS_RELATIME;
  else
    flags |= MS_STRICTATIME;
  return flags;
}

// Directories from the root down to `inside`, each one made in the new root.
void Directories(Plan& plan, const fs::path& root, const fs::path& inside) {
  fs::path at = root;
  for (const fs::path& part : inside.relative_path()) {
    at /= part;
    plan.ops.push_back({Op::kDirectory, nullptr, plan.Keep(at.string()), 0});
  }
}

Plan MakePlan(const SandboxRun& run) {
  Plan plan;
  const fs::path& root = run.root;
  // The system's libraries, where the dynamic loader looks for them; on a
  // merged /usr, /lib and /lib64 are links into it.
  std::vector<fs::path> bound;
  for (const char* place : {"/usr/lib", "/usr/lib64", "/lib", "/lib64", "/usr/libx32", "/usr/lib32"}) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(place, error);
    if (error) continue;
    if (fs::is_symlink(status)) {
      const fs::path target = fs::read_symlink(place, error);
      if (error) continue;
      Directories(plan, root, fs::path(place).parent_path());
      plan.ops.push_back(
          {Op::kSymlink, plan.Keep(target.string()), plan.Keep((root / fs::path(place).relative_path()).string()), 0});
    } else if (fs::is_directory(status)) {
      Directories(plan, root, place);
      plan.ops.push_back({Op::kBind, plan.Keep(place), plan.Keep((root / fs::path(place).relative_path()).string()),
                          MS_BIND | MS_REMOUNT | MS_RDONLY | KeptFlags(place)});
      bound.push_back(place);
    }
  }
  // The program at its own path (its $ORIGIN holds), unless a bound
  // folder has it already.
  bool inside = false;
  for (const fs::path& place : bound) {
    const std::string prefix = place.string() + "/";
    inside = inside || run.program.string().rfind(prefix, 0) == 0;
  }
  if (!inside) {
    Directories(plan, root, run.program.parent_path());
    const char* target = plan.Keep((root / run.program.relative_path()).string());
    plan.ops.push_back({Op::kFile, nullptr, target, 0});
    plan.ops.push_back({Op::kBind, plan.Keep(run.program.string()), target,
                        MS_BIND | MS_REMOUNT | MS_RDONLY | KeptFlags(run.program)});
  }
  // The scratch folder, the one place it may write.
  const fs::path folder = root / fs::path(kSandboxFolder).relative_path();
  plan.ops.push_back({Op::kDirectory, nullptr, plan.Keep(folder.string()), 0});
  plan.ops.push_back({Op::kBind, plan.Keep(run.folder.string()), plan.Keep(folder.string()),
                      MS_BIND | MS_REMOUNT | KeptFlags(run.folder) | MS_NOEXEC});
  for (const fs::path& file : run.readOnlyFiles) {
    const char* target = plan.Keep((folder / file.filename()).string());
    plan.ops.push_back({Op::kFile, nullptr, target, 0});
    plan.ops.push_back(
        {Op::kBind, plan.Keep(file.string()), target, MS_BIND | MS_REMOUNT | MS_RDONLY | MS_NOEXEC | KeptFlags(file)});
  }
  // Its own /proc/PID as /proc/self, read-only (the sanitizers read their
  // maps there); no other process is seen.
  plan.ops.push_back({Op::kDirectory, nullptr, plan.Keep((root / "proc").string()), 0});
  plan.ops.push_back({Op::kDirectory, nullptr, plan.Keep((root / "proc/self").string()), 0});
  plan.ops.push_back({Op::kBindProc, nullptr, plan.Keep((root / "proc/self").string()),
                      MS_BIND | MS_REMOUNT | MS_RDONLY | KeptFlags("/proc")});
  return plan;
}

// The system-call filter: everything the game does is allowed; making
// processes, the network, tracing, signals to others, namespaces, mounts,
// io_uring (it would bypass the filter) and the kernel's administration
// are not. `program` is the one execve let through: the sandbox's own,
// with its path at this address.
bool MakeFilter(const char* program, pid_t self, std::vector<sock_filter>& filter) {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (!ctx) return false;
  // A system call of another architecture (int 0x80, x32) would go around
  // the rules: the whole process ends on it.
  bool ok = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0;
  auto rule = [&](const char* name, uint32_t action, std::vector<scmp_arg_cmp> args = {}) {
    const int number = seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR) return;  // not on this architecture
    if (seccomp_rule_add_array(ctx, action, number, static_cast<unsigned>(args.size()), args.data()) != 0) ok = false;
  };
  const uint32_t deny = SCMP_ACT_ERRNO(EPERM);
  for (const char* name : {"fork",
                           "vfork",
                           "execveat",
                           "socket",
                           "socketpair",
                           "ptrace",
                           "process_vm_readv",
                           "process_vm_writev",
                           "pidfd_open",
                           "pidfd_send_signal",
                           "pidfd_getfd",
                           "unshare",
                           "setns",
                           "mount",
                           "umount2",
                           "pivot_root",
                           "chroot",
                           "open_tree",
                           "move_mount",
                           "fsopen",
                           "fsconfig",
                           "fsmount",
                           "fspick",
                           "mount_setattr",
                           "keyctl",
                           "add_key",
                           "request_key",
                           "bpf",
                           "perf_event_open",
                           "userfaultfd",
                           "io_uring_setup",
                           "io_uring_enter",
                           "io_uring_register",
                           "kexec_load",
                           "kexec_file_load",
                           "init_module",
                           "finit_module",
                           "delete_module",
                           "reboot",
                           "swapon",
                           "swapoff",
                           "open_by_handle_at",
                           "name_to_handle_at",
                           "iopl",
                           "ioperm",
                           "acct",
                           "quotactl",
                           "settimeofday",
                           "clock_settime",
                           "adjtimex",
                           "clock_adjtime",
                           "sethostname",
                           "setdomainname",
                           "syslog",
                           "vhangup",
                           "uselib",
                           "migrate_pages",
                           "move_pages",
                           "process_madvise",
                           "kcmp"})
    rule(name, deny);
  // Threads only: a clone without CLONE_THREAD is a new process. clone3's
  // flags are behind a pointer a filter cannot read; without it, the C
  // library falls back to clone.
  rule("clone", deny, {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)});
  rule("clone3", SCMP_ACT_ERRNO(ENOSYS));
  rule("execve", deny, {SCMP_A0(SCMP_CMP_NE, static_cast<scmp_datum_t>(reinterpret_cast<uintptr_t>(program)))});
  // Signals to itself alone (abort raises one).
  for (const char* name : {"kill", "tkill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo"})
    rule(name, deny, {SCMP_A0(SCMP_CMP_NE, static_cast<scmp_datum_t>(self))});

  // Exported once into memory: the child loads it with a bare prctl.
  const int memory = ok ? memfd_create("seccomp", MFD_CLOEXEC) : -1;
  if (memory >= 0 && seccomp_export_bpf(ctx, memory) == 0) {
    const off_t size = lseek(memory, 0, SEEK_END);
    filter.resize(static_cast<size_t>(size) / sizeof(sock_filter));
    ok = size > 0 && pread(memory, filter.data(), static_cast<size_t>(size), 0) == size;
  } else {
    ok = false;
  }
  if (memory >= 0) close(memory);
  seccomp_release(ctx);
  return ok;
}

void SetLimit(int resource, rlim_t soft, rlim_t hard, bool& ok) {
  const rlimit limit{soft, hard};
  ok = setrlimit(resource, &limit) == 0 && ok;
}

bool WriteFile(const char* path, const char* text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const size_t length = strlen(text);
  const bool ok = write(fd, text, length) == static_cast<ssize_t>(length);
  close(fd);
  return ok;
}

// "/proc/" + the number, without the allocating formatters.
void ProcPath(pid_t pid, char (&out)[32]) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + pid % 10);
    pid /= 10;
  } while (pid > 0);
  memcpy(out, "/proc/", 6);
  int at = 6;
  while (n > 0) out[at++] = digits[--n];
  out[at] = '\0';
}

struct ChildInput {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* errPath;
  const char* root;
  const char* uidMap;
  const char* gidMap;
  const Plan* plan;
  const SandboxLimits* limits;
  sock_fprog filter;
  pid_t parent;
  int report;
  int failStep;  // the probe's injected failure, or -1
  bool probe;    // set up, then end instead of exec
};

[[noreturn]] void Fail(int report, int step, int error) {
  const Report message{step, error};
  [[maybe_unused]] const ssize_t written = write(report, &message, sizeof message);
  _exit(127);
}

// The child between fork and exec: async-signal-safe calls alone.
[[noreturn]] void Child(const ChildInput& in) {
  int report = in.report;
  auto check = [&](int step, bool ok) {
    if (step == in.failStep) Fail(report, step, ENOSYS);
    if (!ok) Fail(report, step, errno);
  };
  setpgid(0, 0);
  // The server's blocked stop signals and ignored SIGPIPE would pass
  // through exec.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);

  const int null = open("/dev/null", O_RDWR);
  const int err = in.probe ? open("/dev/null", O_WRONLY) : open(in.errPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  check(kFiles, null >= 0 && err >= 0 && dup2(null, 0) == 0 && dup2(null, 1) == 1 && dup2(err, 2) == 2 &&
                    (report == 3 || dup3(report, 3, O_CLOEXEC) == 3));
  report = 3;
  // Nothing else of the server's (a client's socket, the database) passes.
  check(kCloseRange, syscall(SYS_close_range, 4u, ~0u, 0u) == 0);
  // A killed server takes its verifications with it.
  check(kDeathSignal, prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == in.parent);

  check(kUserNamespace, unshare(CLONE_NEWUSER) == 0);
  check(kIdMap, WriteFile("/proc/self/setgroups", "deny") && WriteFile("/proc/self/uid_map", in.uidMap) &&
                    WriteFile("/proc/self/gid_map", in.gidMap));
  check(kMountNamespace, unshare(CLONE_NEWNS) == 0);
  check(kNetworkNamespace, unshare(CLONE_NEWNET) == 0);

  check(kMounts, mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                     mount("tmpfs", in.root, "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,nr_inodes=256,mode=0755") == 0);
  char proc[32];
  ProcPath(getpid(), proc);
  for (const Op& op : in.plan->ops) {
    bool ok = true;
    switch (op.kind) {
      case Op::kDirectory: ok = mkdir(op.target, 0755) == 0 || errno == EEXIST; break;
      case Op::kFile: {
        const int fd = open(op.target, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ok = fd >= 0 && close(fd) == 0;
        break;
      }
      case Op::kSymlink: ok = symlink(op.source, op.target) == 0; break;
      case Op::kBind:
      case Op::kBindProc:
        ok = mount(op.kind == Op::kBindProc ? proc : op.source, op.target, nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
             mount(nullptr, op.target, nullptr, op.remount, nullptr) == 0;
        break;
    }
    check(kMounts, ok);
  }
  // The new root replaces the old, which is then let go of entirely.
  check(kPivotRoot,
        chdir(in.root) == 0 && syscall(SYS_pivot_root, ".", ".") == 0 && umount2(".", MNT_DETACH) == 0 &&
            chdir("/") == 0 &&
            mount(nullptr, "/", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0 &&
            chdir(kSandboxFolder) == 0);

  // Root inside its namespace (the server's user is root) would keep every
  // capability there through exec: none is left, nor can any come back.
  bool dropped = true;
  for (int cap = 0; cap < 64; ++cap)
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) dropped = false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct noCapabilities[2] = {};
  check(kCapabilities, dropped && syscall(SYS_capset, &header, noCapabilities) == 0);

  // The CPU limit's soft end sends SIGXCPU, a second more kills.
  const SandboxLimits& limits = *in.limits;
  bool ok = true;
  SetLimit(RLIMIT_CPU, static_cast<rlim_t>(limits.cpuSeconds), static_cast<rlim_t>(limits.cpuSeconds) + 1, ok);
  if (limits.memoryBytes > 0) SetLimit(RLIMIT_AS, limits.memoryBytes, limits.memoryBytes, ok);
  SetLimit(RLIMIT_FSIZE, limits.fileBytes, limits.fileBytes, ok);
  SetLimit(RLIMIT_NOFILE, static_cast<rlim_t>(limits.openFiles), static_cast<rlim_t>(limits.openFiles), ok);
  SetLimit(RLIMIT_CORE, 0, 0, ok);
  check(kLimits, ok);
  check(kNoNewPrivileges, prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0);
  check(kSeccomp, prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &in.filter) == 0);
  if (in.probe) _exit(0);
  execve(in.program, in.argv, in.envp);
  Fail(report, kExec, errno);
}

std::string Describe(const Report& report) {
  const int step = report.step >= 0 && report.step < kStepCount ? report.step : kFiles;
  return std::string(kStepNames[static_cast<size_t>(step)]) + ": " + std::generic_category().message(report.error);
}

int StepOf(const char* name) {
  if (!name || !*name) return -1;
  for (size_t i = 0; i < kStepNames.size(); ++i)
    if (strcmp(kStepNames[i], name) == 0) return static_cast<int>(i);
  return -1;
}

SandboxEnd Run(const SandboxRun& run, bool probe, int failStep) {
  const auto start = std::chrono::steady_clock::now();
  SandboxEnd end;
  auto fault = [&](const std::string& what) {
    end.fault = what;
    return end;
  };
  if (!run.program.is_absolute() || !run.root.is_absolute() || !run.folder.is_absolute())
    return fault("the sandbox's paths are not absolute");
  const Plan plan = MakePlan(run);
  std::string program = run.program.string();
  std::vector<std::string> environment = run.environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {program.data(), nullptr};
  const std::string errPath = run.errPath.string();
  const std::string root = run.root.string();
  const std::string uidMap = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1\n";
  const std::string gidMap = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1\n";
  // The filter names the child's pid, known only after the fork: the
  // server builds it then and sends it down a pipe into this buffer.
  std::vector<sock_filter> filter(4096);

  // report: the child's set-up failure, up; filterPipe: the filter, down.
  // Both above the standard three, whatever the server has closed.
  int report[2], filterPipe[2];
  if (pipe2(report, O_CLOEXEC) != 0) return fault(std::string("pipe: ") + std::generic_category().message(errno));
  if (pipe2(filterPipe, O_CLOEXEC) != 0) {
    close(report[0]);
    close(report[1]);
    return fault(std::string("pipe: ") + std::generic_category().message(errno));
  }
  for (int* fd : {&report[0], &report[1], &filterPipe[0], &filterPipe[1]}) {
    if (*fd > 2) continue;
    const int moved = fcntl(*fd, F_DUPFD_CLOEXEC, 3);
    close(*fd);
    *fd = moved;
  }

  ChildInput in{
      program.c_str(), argv,        envp.data(), errPath.c_str(), root.c_str(), uidMap.c_str(), gidMap.c_str(),
      &plan,           &run.limits, {},          getpid(),        report[1],    failStep,       probe};
  in.filter.filter = filter.data();
  const int filterIn = filterPipe[0];

  const pid_t pid = fork();
  if (pid == 0) {
    // The server's ends of the pipes are not the child's to hold open.
    close(report[0]);
    close(filterPipe[1]);
    // The filter first, then the rest of the set-up.
    uint32_t count = 0;
    auto readAll = [&](void* into, size_t size) {
      char* at = static_cast<char*>(into);
      while (size > 0) {
        const ssize_t got = read(filterIn, at, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= static_cast<size_t>(got);
      }
      return true;
    };
    if (!readAll(&count, sizeof count) || count == 0 || count > filter.size() ||
        !readAll(filter.data(), count * sizeof(sock_filter)))
      Fail(in.report, kSeccomp, EINVAL);
    in.filter.len = static_cast<unsigned short>(count);
    Child(in);
  }
  close(report[1]);
  close(filterPipe[0]);
  if (pid < 0) {
    close(report[0]);
    close(filterPipe[1]);
    return fault(std::string("fork: ") + std::generic_category().message(errno));
  }
  setpgid(pid, pid);  // either side may win the race; both set the same group

  std::vector<sock_filter> built;
  const uint32_t count = MakeFilter(program.c_str(), pid, built) && built.size() <= filter.size()
                             ? static_cast<uint32_t>(built.size())
                             : 0;
  // The pipe holds the whole of it (64 KiB); a dead child makes it fail,
  // and the child's end tells why.
  [[maybe_unused]] bool sent = write(filterPipe[1], &count, sizeof count) == sizeof count &&
                               (count == 0 || write(filterPipe[1], built.data(), count * sizeof(sock_filter)) ==
                                                  static_cast<ssize_t>(count * sizeof(sock_filter)));
  close(filterPipe[1]);

  // The wall clock, watched through a pidfd: without one there is no limit,
  // and the child does not run.
  bool watched = false;
  int pidfdError = ENOSYS;
  const int pidfd = failStep == kPidfdOpen ? -1 : static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0 && failStep != kPidfdOpen) pidfdError = errno;
  if (pidfd >= 0) {
    watched = true;
    pollfd waiting{pidfd, POLLIN, 0};
    const auto deadline = start + std::chrono::seconds(run.limits.wallSeconds);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        end.timedOut = true;
        break;
      }
      const int ready = poll(&waiting, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) {
        pidfdError = errno;
        watched = false;
        break;
      }
    }
    close(pidfd);
  }
  if (end.timedOut || !watched) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
  // Ended, not yet reaped: while the leader is a zombie its group's number
  // cannot be another's, so the group's kill reaches nothing but the run.
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  kill(-pid, SIGKILL);  // nothing of the run outlives it
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  end.cpuMilliseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;

  Report message;
  ssize_t got;
  while ((got = read(report[0], &message, sizeof message)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == sizeof message) return fault(Describe(message));
  if (!watched) return fault(Describe(Report{kPidfdOpen, pidfdError}));
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  } else {
    // It ended by itself just as the wall clock ran out: its own end counts.
    end.exited = true;
    end.exitCode = WEXITSTATUS(status);
    end.timedOut = false;
  }
  return end;
}

}  // namespace

SandboxEnd RunSandboxed(const SandboxRun& run) { return Run(run, false, -1); }

HeldFolder MakeHeldFolder(const fs::path& work) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string pattern = (work / (std::string(kScratchPrefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    const int lock = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0) continue;  // removed already by a starting server
    if (flock(lock, LOCK_SH) != 0) return {pattern, -1};
    // Held now; still the folder at that name, or one removed meanwhile?
    struct stat held {
    }, named{};
    if (fstat(lock, &held) == 0 && stat(pattern.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
      return {pattern, lock};
    close(lock);
  }
  errno = EAGAIN;
  return {};
}

std::optional<std::string> ProbeSandbox(const fs::path& program, const fs::path& work) {
  const HeldFolder held = MakeHeldFolder(work);
  if (held.path.empty()) return "a folder below " + work.string() + ": " + std::generic_category().message(errno);
  const fs::path folder = held.path;
  SandboxRun run;
  run.program = program;
  run.folder = folder / "run";
  run.root = folder / "root";
  run.errPath = "/dev/null";
  std::error_code error;
  fs::create_directory(run.folder, error);
  fs::create_directory(run.root, error);
  const int failStep = StepOf(std::getenv("VURO_BOARD_PROBE_FAIL"));
  SandboxEnd end = error ? SandboxEnd{"a folder below " + work.string() + ": " + error.message()}
                         : Run(run, true, failStep);
  fs::remove_all(folder, error);
  if (held.lock >= 0) close(held.lock);
  if (!end.fault.empty()) return end.fault;
  if (!end.exited || end.exitCode != 0) return std::string("the probe ended otherwise than it should");
  return std::nullopt;
}

}  // namespace board
