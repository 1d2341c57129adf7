#include "platform/sdl/sdl_backend.h"

namespace sdl {

// Stand-in until the window backend is written.
bool Start(const machine::Settings&, std::string& error) {
  error = "the window backend is not written yet";
  return false;
}

}  // namespace sdl
