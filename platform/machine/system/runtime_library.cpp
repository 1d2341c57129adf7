// The run-time library's services: program end, run-time errors, the
// random generator and the command line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/machine_internal.h"
#include "platform/platform.h"

namespace machine {

namespace {

uint32_t seed = 0;
std::vector<std::string> parameters;
HaltHandler haltHandler = nullptr;
std::vector<void (*)()> endActions;
int haltCode = -1;

}  // namespace

void SetCommandLine(std::vector<std::string> newParameters) { parameters = std::move(newParameters); }

void SetHaltHandler(HaltHandler handler) { haltHandler = handler; }

int HaltCode() { return haltCode; }

void AtProgramEnd(void (*action)()) {
  for (auto known : endActions)
    if (known == action) return;
  endActions.push_back(action);
}

namespace internal {

void ResetRandom() { seed = 0; }

}  // namespace internal

}  // namespace machine

uint16_t Random(uint16_t n) {
  machine::internal::EnterOperation();
  machine::seed = machine::seed * 134775813u + 1u;
  return static_cast<uint16_t>((static_cast<uint64_t>(machine::seed) * n) >> 32);
}

void SeedRandom() {
  machine::internal::EnterOperation();
  // int 21h AH=2Ch: CH hour, CL minute, DH second, DL hundredths.
  DosTime t = GetTime();
  uint32_t cx = static_cast<uint32_t>(t.hour) << 8 | t.minute;
  uint32_t dx = static_cast<uint32_t>(t.second) << 8 | t.hundredths;
  machine::seed = cx << 16 | dx;
}

uint32_t ParamCount() {
  machine::internal::EnterOperation();
  return static_cast<uint32_t>(std::min<size_t>(machine::parameters.size(), UINT32_MAX));
}

std::string ParamStr(uint32_t index) {
  machine::internal::EnterOperation();
  if (index == 0) return "VURO.EXE";
  if (index > machine::parameters.size()) return std::string();
  return machine::parameters[index - 1];
}

void Halt(uint8_t exitCode) {
  machine::haltCode = exitCode;
  std::fflush(stdout);
  // Taken out first: an action that ends the program again must not loop.
  std::vector<void (*)()> actions;
  actions.swap(machine::endActions);
  for (auto action : actions) action();
  if (machine::Backend* backend = machine::CurrentBackend()) backend->Shutdown();
  if (machine::haltHandler != nullptr) machine::haltHandler(exitCode);
  std::exit(exitCode);
}

void RuntimeErrorSaying(uint16_t code, std::string_view reason) {
  machine::internal::ConsoleOutput("Runtime error " + std::to_string(code) + ": " + std::string(reason), true, true);
  Halt(static_cast<uint8_t>(code));
}

void RuntimeError(uint16_t code) {
  // A broken console cannot report its own failure: the mirror's error is
  // ignored here and the exit code still tells.
  machine::internal::ConsoleOutput("Runtime error " + std::to_string(code), true, true);
  Halt(static_cast<uint8_t>(code));
}
