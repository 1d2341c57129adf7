// What DOS does before the program's first instruction: the settings, the
// machine, the command line; then the program, which ends through Halt.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef VURO_WITH_CAPTURE
#include "platform/capture/capture_span.h"
#include "platform/capture/gif_capture.h"
#endif
#include "board/core/data_files.h"
#include "board/core/shown_text.h"
#include "platform/headless/headless.h"
#include "platform/machine/files/host_file.h"
#include "platform/machine/machine.h"
#include "platform/machine/replay/recorder.h"
#include "platform/machine/replay/replay_files.h"
#include "platform/machine/replay/replay_header.h"
#include "platform/machine/replay/script_reader.h"
#include "platform/machine/settings/settings_file.h"
#include "platform/machine/settings/settings_table.h"
#ifdef VURO_WITH_NETWORK
#include "platform/network/board_sender.h"
#endif
#include "platform/platform.h"
#include "platform/sdl/window_settings.h"
#ifdef VURO_WITH_SDL
#include "platform/sdl/replay_viewer.h"
#include "platform/sdl/sdl_backend.h"
#endif
#ifdef VURO_WITH_WATCH
#include "platform/watch/watch_engine.h"
#endif

void ProgramEntry();
extern "C" char** environ;

namespace {

constexpr int kExitUsage = 64;        // a bad setting or script line
constexpr int kExitUnavailable = 69;  // no window
// The game folder takes no files (checked for a window), or a replay's
// file cannot be put in place.
constexpr int kExitCannotCreate = 73;

#ifndef VURO_BUILD_VERSION
#define VURO_BUILD_VERSION "unknown"
#endif

// --help: the installed command's usage (-? keeps the game's own text),
// the settings from the settings table between.
constexpr char kHostHelpOptions[] = R"(usage: vuro-taplimo [-c64] [-c64f] [-l] [-nifty] [-?] [--help] [--version]
  (from the source tree: ./play [switches])

  -c64       c64 "emulator"
  -c64f      c64 displaying
  -l         use log file (vuro.log in the game folder)
  -nifty     try this :)
  -?         the game's own usage text
  --help     this help
  --version  the game's version and this build's

settings (environment variables; a bad value stops with status 64):
)";
constexpr char kHostHelpKeys[] = R"(settings file: ${XDG_CONFIG_HOME:-~/.config}/vuro-taplimo/vuro.conf, or
  VURO_CONFIG=FILE (headless runs read one only then): NAME = value lines,
  the names above without VURO_ (scale = integer), '#' starting a comment;
  the environment wins

window keys:
  Ctrl+F5, Print Screen   save the screen as vuroNNNN.png
  Ctrl+Shift+F5, Ctrl+Alt+F5  start / stop a GIF capture into vuroNNNN.gif
  Alt+Enter               fullscreen on / off
  Ctrl+F10                free the mouse pointer; a click captures it again
  Pause, Alt+P            pause the game; press either again to go on
gamepad:
  left stick aims, right trigger or A fires, D-pad is the arrow keys,
  Start is Enter, B or Back is Esc
)";

[[noreturn]] void HostHelp(uint8_t exitCode) {
  std::fputs(kHostHelpOptions, stdout);
  std::fputs(machine::SettingsHelp(machine::SettingPart::kGame).c_str(), stdout);
  std::fputs("window settings:\n", stdout);
  std::fputs(machine::SettingsHelp(machine::SettingPart::kWindow).c_str(), stdout);
  std::fputs(kHostHelpKeys, stdout);
  std::fflush(stdout);
  std::exit(exitCode);
}

// --help and --version are the host program's: the game's own switches
// (-? and the rest) keep their meaning. The first of the two wins.
std::string_view LongOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "--version") return argument;
  }
  return {};
}

// The game's usage switches, as it compares them: the text needs no window.
bool AsksForUsage(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string upper = argv[i];
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "-?" || upper == "-H" || upper == "?") return true;
  }
  return false;
}

int StartFailed(int status, const std::string& message) {
  std::fprintf(stderr, "vuro: %s\n", message.c_str());
#ifdef VURO_WITH_SDL
  sdl::ShowStartError(message);
#endif
  return status;
}

int BadSetting(std::string error) {
  machine::PlaceSettingError(error);
  return StartFailed(kExitUsage, error);
}

#ifdef VURO_WITH_NETWORK
board::SenderSettings boardSettings;
bool windowOpen = false;

// From the sender's thread: standard error, and the title in the window.
void TellPlayer(const std::string& line) {
  std::fprintf(stderr, "vuro: %s\n", line.c_str());
#ifdef VURO_WITH_SDL
  if (windowOpen) sdl::ShowSenderNotice(line);
#endif
}

// Before the first send, with standard error's longer notice: over the
// picture too, where the player looks (the window only; headless has none).
void TellBeforeFirstSend(const std::string& line) {
#ifdef VURO_WITH_SDL
  if (windowOpen) sdl::ShowWholeNotice(line);
#else
  (void)line;
#endif
}

// On the game's thread, at a signature: the replay so far, handed over.
void SendSessionSoFar(std::string_view name, int32_t score) {
  std::string replay;
  if (machine::RecordedSoFar(replay)) board::SendReplay(replay, {std::string(name), score});
}
#endif

bool shootingSignatures = false;
bool sendingSignatures = false;

// At a signature: its picture, then the replay so far to the board.
void Signed(std::string_view name, int32_t score) {
  if (shootingSignatures) headless::SignatureShot(name, score);
#ifdef VURO_WITH_NETWORK
  if (sendingSignatures) SendSessionSoFar(name, score);
#endif
}

// The environment and the settings file, checked whole before anything runs.
bool ReadAllSettings(machine::Settings& settings, std::string& error) {
  // A misspelt variable is only told of: the environment is shared with
  // other programs, and the game runs as it would without it.
  for (const std::string& unknown : machine::UnknownSettingsIn(environ))
    std::fprintf(stderr, "vuro: %s\n", unknown.c_str());
  if (!machine::LoadSettingsFile(error) || !machine::ReadSettings(settings, error)) return false;
  if (settings.video == machine::Video::kSdl) {
#ifdef VURO_WITH_SDL
    if (!sdl::ReadWindowSettings(error)) return false;
#endif
  } else {
    // A headless run shows no window, but a file it was given is checked whole.
    sdl::WindowSettings unused;
    if (!sdl::ParseWindowSettings(machine::FileSetting, unused, error)) {
      machine::PlaceSettingError(error, true);
      return false;
    }
  }
#ifdef VURO_WITH_NETWORK
  if (!board::ReadSenderSettings(boardSettings, error)) return false;
#endif
  return machine::CheckEveryFileSettingKnown(error);
}

#ifdef VURO_WITH_SDL
// A file named relative to the folder the program started in keeps that
// meaning after a watched replay has moved it into its scratch folder.
void MakeAbsolute(std::string& path) {
  std::error_code failed;
  if (!path.empty()) path = std::filesystem::absolute(path, failed).string();
}

// Watched in the window, a replay runs on a scratch copy of the game
// folder, and the player's own files stay as they are.
bool EnterWatchingFolder(machine::Settings& settings, const std::optional<std::string>& hiscoreFile,
                         std::string& error) {
  MakeAbsolute(settings.recordPath);
  MakeAbsolute(settings.capturePath);
  MakeAbsolute(settings.signatureShots);
  return machine::EnterScratchFolder(board::DataFiles(), hiscoreFile, error);
}
#endif

#ifdef VURO_WITH_SDL
// The replay runs headless in copies of this program, in the scratch
// folder, with the clock, machine and switches this one settled on.
[[noreturn]] void WatchWithSeeks(const machine::Settings& settings, const std::vector<std::string>& parameters,
                                 const std::string& replayPath, int64_t lengthNs) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::string_view(*entry).rfind("VURO_", 0) != 0) environment.emplace_back(*entry);
  int64_t seconds = 0;
  int milliseconds = 0;
  machine::ClockStart(seconds, milliseconds);
  environment.push_back("VURO_VIDEO=headless");
  environment.push_back("VURO_INPUT=" + replayPath);
  environment.push_back("VURO_CLOCK=" + machine::ClockText(seconds, milliseconds));
  environment.push_back("VURO_MACHINE=" + machine::MachineText(settings.profile));
  std::error_code failed;
  const std::string folder = std::filesystem::current_path(failed).string();
  static watch::Watcher watcher;
  std::string error;
  if (!watcher.Start("/proc/self/exe", parameters, environment, folder, error)) {
    std::fprintf(stderr, "vuro: VURO_INPUT: the replay cannot be watched (%s)\n", error.c_str());
    Halt(kExitUnavailable);
  }
  sdl::BeginWatching();
  sdl::WatchReplay(watcher, lengthNs, sdl::WatchFrom().value_or(0));
}
#endif

int CannotPlace(const std::string& error) {
  return StartFailed(kExitCannotCreate, "VURO_INPUT: the replay's files cannot be put in place (" + error + ")");
}

}  // namespace

int main(int argc, char** argv) {
  machine::Settings settings;
  std::string error;
  const std::string_view longOption = LongOption(argc, argv);
  if (longOption == "--version") {
    std::printf("vuro taplimo! 1.0 beta\nbuild %s\n", VURO_BUILD_VERSION);
    return 0;
  }
  if (longOption == "--help") {
    // Whatever the settings say: the help needs no window and no input.
    HostHelp(0);
  }
  if (AsksForUsage(argc, argv)) {
    settings.video = machine::Video::kHeadless;
    if (!headless::Start(settings, {}, error)) return kExitUsage;
    machine::SetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    ProgramEntry();
    Halt(0);
  }
  if (!ReadAllSettings(settings, error)) return BadSetting(error);
  std::vector<std::string> parameters(argv + 1, argv + argc);
  // Headless, the script is read as the clock needs it, however long it
  // is; the window takes its replay whole.
  machine::ScriptReader reader;
  std::string script;
  [[maybe_unused]] int64_t replayLengthNs = 0;  // watched in the window: its last input's moment
  std::optional<std::string> hiscoreFile;
  if (!settings.inputScript.empty()) {
    const std::string cannotRead = "VURO_INPUT: cannot read " + board::ShownText(settings.inputScript);
    if (settings.video == machine::Video::kHeadless) {
      std::unique_ptr<machine::ScriptLines> lines;
      // The copies of a watched replay share open files with each other:
      // theirs is read whole, into each one's own memory.
      const char* engine = machine::Setting("VURO_WATCH_ENGINE");
      if (engine != nullptr && *engine != '\0') {
        if (machine::ReadHostFile(settings.inputScript, script) != 0) return BadSetting(cannotRead);
        lines = std::make_unique<machine::ScriptLines>(script);
      } else if (machine::ScriptLines::Open(settings.inputScript, lines) != 0) {
        return BadSetting(cannotRead);
      }
      if (!machine::UseReplayHeader(machine::ReplayHeaderLines(*lines), settings, parameters, hiscoreFile, error))
        return BadSetting("VURO_INPUT: " + error);
      reader = machine::ScriptReader(std::move(lines));
    } else {
      if (machine::ReadHostFile(settings.inputScript, script) != 0) return BadSetting(cannotRead);
      if (!machine::UseReplayHeader(script, settings, parameters, hiscoreFile, error))
        return BadSetting("VURO_INPUT: " + error);
      // Checked here: the window's start failing means no window.
      std::vector<machine::InputEvent> events;
      int line = 0;
      if (!machine::ParseScript(script, events, line, error))
        return BadSetting("VURO_INPUT: line " + std::to_string(line) + ": " + error);
      if (!events.empty()) replayLengthNs = events.back().atNs;
    }
  }
#ifdef VURO_WITH_SDL
  // Watched with seeks, the game runs in copies of this program (no
  // recording or capture of what the window shows then: a clip is made
  // with VURO_CAPTURE_FROM and _TO).
  const bool seeking = settings.video == machine::Video::kSdl && !script.empty() && settings.recordPath.empty() &&
                       settings.capturePath.empty();
  if (sdl::WatchFrom() && settings.video == machine::Video::kSdl && !seeking)
    return BadSetting(script.empty() ? "VURO_WATCH_FROM: there is no replay to watch (VURO_INPUT)"
                                     : "VURO_WATCH_FROM: not with VURO_RECORD or VURO_CAPTURE (a clip is made with "
                                       "VURO_CAPTURE_FROM and VURO_CAPTURE_TO)");
  std::string replayPath;
  if (seeking) replayPath = std::filesystem::absolute(settings.inputScript).string();
#endif
  if (settings.video == machine::Video::kHeadless) {
    // The replay's starting hiscore file goes where the game reads it.
    if (hiscoreFile && !machine::PutHiscoreFile(*hiscoreFile, error)) return CannotPlace(error);
    if (!headless::StartReading(settings, std::move(reader), error)) return BadSetting("VURO_INPUT: " + error);
  } else {
#ifdef VURO_WITH_SDL
    if (!sdl::GameFolderTakesFiles(error)) return StartFailed(kExitCannotCreate, error);
    if (!sdl::Start(settings, seeking ? std::string_view() : std::string_view(script), error))
      return StartFailed(kExitUnavailable,
                         "no window can be opened (" + error + "); set VURO_VIDEO=headless to run without one");
    // Once the window is open, so that nothing is left over when none opens.
    if (!script.empty() && !EnterWatchingFolder(settings, hiscoreFile, error)) Halt(CannotPlace(error));
    if (seeking) WatchWithSeeks(settings, parameters, replayPath, replayLengthNs);
    // Whose game this is, over the picture: nothing else says it is a replay.
    if (!script.empty())
      sdl::ShowNotice("watching the replay " +
                      board::ShownText(std::filesystem::path(settings.inputScript).filename().string()));
#else
    std::fprintf(stderr, "vuro: this build has no window; set VURO_VIDEO=headless to run without one\n");
    return kExitUnavailable;
#endif
  }
#ifdef VURO_WITH_NETWORK
  // Every session is recorded for the board; a replay watched in the
  // window is somebody's game already and is never sent.
  const bool sending = !boardSettings.url.empty() && (settings.video == machine::Video::kHeadless || script.empty());
  if (sending && settings.recordPath.empty()) {
    settings.recordPath = "session.replay";
    // A new file, not the old one cut short: another game in this folder
    // may still be writing that one.
    std::remove(settings.recordPath.c_str());
  }
#endif
  if (!settings.recordPath.empty()) {
    int64_t seconds = 0;
    int milliseconds = 0;
    machine::ClockStart(seconds, milliseconds);
    machine::StartRecording(settings.recordPath, machine::ReplayHeaderText(seconds, milliseconds, settings.profile,
                                                                           parameters, machine::FoundHiscoreFile()));
  }
#ifdef VURO_WITH_CAPTURE
  capture::SetFramesPerSecond(settings.captureFps);
  if (!settings.capturePath.empty() &&
      !capture::StartSpan(settings.capturePath, settings.captureFromNs, settings.captureToNs, error))
    std::fprintf(stderr, "vuro: VURO_CAPTURE: cannot write %s (%s); the game goes on without it\n",
                 settings.capturePath.c_str(), error.c_str());
#else
  if (!settings.capturePath.empty())
    std::fprintf(stderr, "vuro: VURO_CAPTURE: this build has no GIF captures; the game goes on without it\n");
#endif
#ifdef VURO_WITH_NETWORK
  if (sending) {
    windowOpen = settings.video == machine::Video::kSdl;
    board::StartSender(boardSettings, &TellPlayer, &TellBeforeFirstSend);
    sendingSignatures = true;
  }
#endif
  if (!settings.signatureShots.empty()) shootingSignatures = headless::StartSignatureShots(settings.signatureShots);
  if (shootingSignatures || sendingSignatures) machine::SetSignatureObserver(&Signed);
  machine::SetCommandLine(std::move(parameters));
  machine::InstallSignalHandlers();
#ifdef VURO_WITH_WATCH
  // One of the copies of a replay watched in the window (docs/replays.md).
  if (const char* engine = machine::Setting(watch::kEngineVariable); engine != nullptr && *engine != '\0') {
    if (settings.video != machine::Video::kHeadless) return BadSetting("VURO_WATCH_ENGINE: runs headless only");
    if (!watch::BecomeEngine(std::atoi(engine), board::DataFiles(), error))
      return BadSetting("VURO_WATCH_ENGINE: " + error);
  }
#endif
  ProgramEntry();
  Halt(0);
}
