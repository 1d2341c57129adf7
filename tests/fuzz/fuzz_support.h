// What every fuzz target shares: a headless machine in a scratch folder,
// and a way back from Halt so one input's ending does not end the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

struct HaltCalled {
  uint8_t code;
};

// Once per process: a scratch folder as the current folder, Halt turned
// into a HaltCalled exception.
void Prepare();
// A fresh machine for one input; `script` as its input script.
void FreshMachine(std::string_view script = {});
void WriteInput(const std::string& name, const uint8_t* data, size_t size);

}  // namespace fuzz
