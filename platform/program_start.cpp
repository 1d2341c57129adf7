// What DOS does before the program's first instruction: the settings, the
// machine, the command line; then the program, which ends through Halt.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine/machine.h"
#include "platform/machine/settings_file.h"
#include "platform/platform.h"
#include "platform/sdl/window_settings.h"
#ifdef VURO_WITH_SDL
#include "platform/sdl/sdl_backend.h"
#endif

void ProgramEntry();

namespace {

constexpr int kExitUsage = 64;        // a bad setting or script line
constexpr int kExitUnavailable = 69;  // no window

bool ReadFile(const std::string& path, std::string& text) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

int BadSetting(std::string error) {
  machine::PlaceSettingError(error);
  std::fprintf(stderr, "vuro: %s\n", error.c_str());
  return kExitUsage;
}

// The environment and the settings file, checked whole before anything runs.
bool ReadAllSettings(machine::Settings& settings, std::string& error) {
  if (!machine::LoadSettingsFile(error) || !machine::ReadSettings(settings, error)) return false;
  if (settings.video == machine::Video::kSdl) {
#ifdef VURO_WITH_SDL
    if (!sdl::ReadWindowSettings(error)) return false;
#endif
  } else {
    // A headless run shows no window, but a file it was given is checked whole.
    sdl::WindowSettings unused;
    if (!sdl::ParseWindowSettings(machine::FileSetting, unused, error)) return false;
  }
  return machine::CheckEveryFileSettingKnown(error);
}

}  // namespace

int main(int argc, char** argv) {
  machine::Settings settings;
  std::string error;
  if (!ReadAllSettings(settings, error)) return BadSetting(error);
  if (settings.video == machine::Video::kHeadless) {
    std::string script;
    if (!settings.inputScript.empty() && !ReadFile(settings.inputScript, script)) {
      return BadSetting("VURO_INPUT: cannot read " + settings.inputScript);
    }
    if (!headless::Start(settings, script, error)) return BadSetting("VURO_INPUT: " + error);
  } else {
#ifdef VURO_WITH_SDL
    if (!sdl::Start(settings, error)) {
      std::fprintf(stderr, "vuro: no window can be opened (%s); set VURO_VIDEO=headless to run without one\n",
                   error.c_str());
      return kExitUnavailable;
    }
#else
    std::fprintf(stderr, "vuro: this build has no window; set VURO_VIDEO=headless to run without one\n");
    return kExitUnavailable;
#endif
  }
  std::vector<std::string> parameters(argv + 1, argv + argc);
  machine::SetCommandLine(std::move(parameters));
  machine::InstallSignalHandlers();
  ProgramEntry();
  Halt(0);
}
