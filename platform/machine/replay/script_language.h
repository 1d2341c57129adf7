// The input-script language, one command a line (docs/headless.md): read
// into events here and written back from them, by one table of commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/input/input_event.h"

namespace machine {

// The events of one line, placed from the time cursor on, which the line
// moves. False with `error` on a malformed line. A replay's shot lines may
// name only plain files in the current folder (`onlyPlainShotNames`).
bool ParseScriptLine(std::string_view line, bool onlyPlainShotNames, int64_t& cursor, std::vector<InputEvent>& events,
                     std::string& error);

// A press gives upper or lower case by the shift keys held at its moment;
// the events come here in time order.
void ResolveCharacterCode(InputEvent& event, bool& shiftHeld);

// The script line that gives `event` back when read: what the recorder
// writes. Empty for the window's own kinds, which no script line gives.
std::string ScriptLine(const InputEvent& event);

// A key's name in scripts: its own where it has one, else 0xHH.
std::string ScriptKeyName(uint8_t scanCode);

}  // namespace machine
