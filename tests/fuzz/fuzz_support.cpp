/*
 * Gives fuzz targets a scratch folder per process and a headless machine started anew for each
 * input. Prepare comes first: it enters the folder where WriteInput's relative names land and
 * makes a halt throw HaltCalled. FreshMachine then releases what the previous input held before
 * starting again.
 */
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/headless/headless.h"
#include "platform/machine/machine.h"

namespace fuzz {

namespace {

[[noreturn]] void ThrowHalt(uint8_t code) { throw HaltCalled{code}; }

}  // namespace

void Prepare() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vuro-fuzz-" + std::to_string(getpid()));
  // Static and built before atexit registers the handler, so at exit the handler runs before this
  // path is destroyed.
  static std::filesystem::path scratch = dir;
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
  // The console mirror would flood the fuzzer's output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  machine::SetHaltHandler(ThrowHalt);
}

void FreshMachine(std::string_view script) {
  // An input that halted mid-load leaves its blocks behind.
  machine::ReleaseHeldBlocks();
  machine::Settings settings;
  settings.video = machine::Video::kHeadless;
  settings.clockStart = 889099200;  // 1998-03-05 12:00:00
  std::string error;
  if (!headless::Start(settings, script, error)) std::abort();
}

void WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  // Truncating keeps a longer earlier input from leaving its tail behind under the same name.
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

}  // namespace fuzz
