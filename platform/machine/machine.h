// The emulated PC's state, shared by every backend and by the tests.
// The game never includes this header; it sees platform/platform.h only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/core/dac_colour.h"

namespace machine {

// ---------------------------------------------------------------- settings
enum class Cpu { k8086, k286, k386, k486, kCpuid };

struct Profile {
  Cpu cpu = Cpu::kCpuid;
  uint8_t family = 6;
  uint32_t maxLeaf = 1;
  uint8_t windows = 0;
  uint8_t dos = 6;
  bool vga = true;
  bool mouse = true;
  uint32_t memory = 600000;
};

enum class Video { kSdl, kHeadless };

// Faults the file layer injects, for tests only (VURO_FAULTS). File
// operations are counted from 1 from the moment the plan is set; 0: never.
struct FaultPlan {
  uint32_t failAt = 0;  // this operation does nothing and answers failError
  uint16_t failError = 0;
  uint32_t powerCutAt = 0;  // the power goes off right after this operation
  uint32_t closeAt = 0;     // a close request arrives as this operation begins
  bool noLocks = false;     // the disk keeps no locks: every lock answers ENOLCK
};
// A power cut ends the process at once with this status, the files in the
// state the disk model says a real disk would have kept.
constexpr int kPowerCutStatus = 99;

struct Settings {
  Video video = Video::kSdl;
  std::string inputScript;  // VURO_INPUT, headless only; empty: no input
  // VURO_CLOCK as seconds since 1970-01-01 00:00:00 of the emulated local
  // time; empty: the host's local time at start.
  std::optional<int64_t> clockStart;
  int clockMilliseconds = 0;  // with clockStart: the milliseconds after it
  Profile profile;
  bool profileGiven = false;  // VURO_MACHINE was set
  std::string recordPath;     // VURO_RECORD: the session's input as a replay
  std::string capturePath;    // VURO_CAPTURE: the frames shown as a GIF
  int captureFps = 70;        // VURO_CAPTURE_FPS: 70 or 35
  // VURO_CAPTURE_FROM / VURO_CAPTURE_TO: the span of emulated time the
  // capture holds; unset: from the start, to the end.
  std::optional<int64_t> captureFromNs, captureToNs;
  // VURO_SIGNATURE_SHOTS: the screen at each signature, NAME-N.png, listed
  // in NAME.txt; empty: none.
  std::string signatureShots;
  FaultPlan faults;  // VURO_FAULTS
};

// Reads VURO_VIDEO, VURO_INPUT, VURO_CLOCK, VURO_MACHINE from the
// environment, or the settings file (settings_file.h). On a bad value:
// false, and `error` names the setting.
bool ReadSettings(Settings& settings, std::string& error);
// The parsers behind it, for the tests.
bool ParseClock(const std::string& text, int64_t& secondsSinceEpoch);
// The same with optional milliseconds: YYYY-MM-DD HH:MM:SS[.mmm].
bool ParseClock(const std::string& text, int64_t& secondsSinceEpoch, int& milliseconds);
bool ParseMachine(const std::string& text, Profile& profile, std::string& error);
// The settings back as text: "YYYY-MM-DD HH:MM:SS.mmm", "cpu=...,memory=...".
std::string ClockText(int64_t secondsSinceEpoch, int milliseconds);
std::string MachineText(const Profile& profile);
bool ParseFaults(const std::string& text, FaultPlan& plan, std::string& error);
// A moment of a run as a player writes it: seconds since the program's
// start, decimals allowed ("42", "42.3", ".5"), no sign, no exponent. The
// nanoseconds; false for anything else or more than 9 digits of seconds (31 years).
bool ParseMoment(std::string_view text, int64_t& ns);

// Starts counting file operations anew under `plan` (Reset applies the
// settings' plan). With a power cut planned, the disk model starts from
// the files as they are now.
void SetFaultPlan(const FaultPlan& plan);
// File operations begun since then.
uint32_t FileOperationsDone();
// The host descriptors of the game's files open now.
std::vector<int> OpenFiles();

// ------------------------------------------------------------------ time
// The emulated clock: nanoseconds since the program started. Retrace,
// BIOS ticks and the date are all derived from it.
constexpr int64_t kPitHz = 1193182;

// The VGA's own timing: a 25.175 MHz dot clock and 800 dots a line make
// 1007 lines every 32 ms; 449 lines a frame (70 Hz).
constexpr int64_t kVgaLinesPerPeriod = 1007;
constexpr int64_t kVgaPeriodNs = 32000000;
constexpr int64_t kVgaLinesPerFrame = 449;
// One frame, rounded down to whole nanoseconds: for pacing a host display,
// not for the retrace timeline, which is exact.
constexpr int64_t kVgaFrameNs = kVgaLinesPerFrame * kVgaPeriodNs / kVgaLinesPerPeriod;

int64_t Now();
void SetNow(int64_t ns);  // backends only; never goes back
// Backends only: polls (port 60h, the ticks, the mouse) that would end
// before `untilNs` have nothing to deliver, and each moves the clock
// `stepNs` (not negative) on without asking the backend. Reset and every backend's start
// leave none such (untilNs at its lowest).
void SetQuietPolls(int64_t stepNs, int64_t untilNs);
// The emulated local time at clock 0, to the millisecond.
void ClockStart(int64_t& secondsSinceEpoch, int& milliseconds);

// Called as the clock passes the start of a vertical retrace, with that
// moment: the screen as it is then is what the VGA shows next. Once per
// move of the clock, for the first retrace start the move passes. Reset
// clears it; nullptr stops it.
using RetraceObserver = void (*)(int64_t retraceStartNs);
void SetRetraceObserver(RetraceObserver observer);

// Called once as the clock reaches `ns` (a move past it stops there
// first), with the clock at `ns`; it may set the next one. One at a time:
// a new one replaces the one before. Reset clears it; nullptr stops it.
// The game never notices: the clock still moves as far as it was asked.
using MomentObserver = void (*)();
void SetMomentObserver(int64_t ns, MomentObserver observer);

// The status Halt is ending the program with, for its end actions; -1
// before.
int HaltCode();

// Runs `action` as the program ends (Halt), once, before the backend shuts
// down: files that must be finished (a replay, a capture).
void AtProgramEnd(void (*action)());

// Moments on the retrace timeline at or after `ns`.
int64_t NextRetraceStart(int64_t ns);  // the next moment bit 3 turns 1
int64_t NextRetraceEnd(int64_t ns);    // the next moment bit 3 turns 0
bool InRetrace(int64_t ns);
// The VGA frame being scanned at `ns`, counted from 0 at clock 0; its
// retrace is its end.
int64_t VgaFrameAt(int64_t ns);

// Emulated local date and time at `ns`.
struct CivilTime {
  int year, month, day, dayOfWeek;  // dayOfWeek 0 = Sunday
  int hour, minute, second, nanosecond;
};
CivilTime TimeAt(int64_t ns);
uint32_t TicksAt(int64_t ns);

// ----------------------------------------------------------------- video
constexpr int kTextRows = 25;
constexpr size_t kDacBytes = 768;

uint8_t Mode();
int TextColumns();         // 40 or 80
const uint8_t* Display();  // 64000 bytes
const uint8_t* Text();     // kTextRows * TextColumns() * 2 bytes
int CursorColumn();
int CursorRow();
const uint8_t* Dac();  // kDacBytes, 6-bit components

// Everything that decides what the screen shows, copied: what a backend
// compares to see whether the screen changed, and what the dump holds.
struct ScreenState {
  uint8_t mode = 0xFF;
  int columns = 0;  // the text modes' 40 or 80; 0 in mode 13h
  // Mode 13h: its 64000 pixels; text: kTextRows * columns 2-byte cells.
  std::vector<uint8_t> memory;
  std::array<uint8_t, kDacBytes> dac{};
  // The text cursor; -1, -1 in mode 13h, which shows none.
  int cursorColumn = -1, cursorRow = -1;

  bool IsText() const { return columns != 0; }
  bool operator==(const ScreenState&) const = default;
};
ScreenState CurrentScreen();
// The same into `state`, reusing its memory: for a look every frame.
void CurrentScreen(ScreenState& state);
// Puts `state` on the screen: for a backend that shows another process's
// emulated PC (a watched replay's frames), never while a game runs here.
void ShowScreen(const ScreenState& state);
// DAC entry of text attribute colour c (0..15): 0-5, 20, 7, 56-63.
uint8_t TextColourDacIndex(uint8_t colour);
// A 6-bit DAC component as an 8-bit colour (the board's core: its page
// shows the game's colours with the same rounding).
using board::DacTo8Bit;

// The screen as indexed pixels through the DAC: mode 13h gives 320x200;
// the text modes 720x400 (9x16 cells, 18x16 in 40 columns) drawn with the
// text font. Pixel values are DAC indices.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};
Picture RenderScreen();
// The same into `picture`, reusing its buffer: a backend that shows every
// frame allocates none.
void RenderScreen(Picture& picture);

// The text cursor as the VGA shows it: the BIOS's underline (scan lines 13
// and 14 of the 16-line cell) in the colour of the character under it, on
// for 8 frames and off for 8.
constexpr int64_t kCursorPhaseNs = 8 * kVgaFrameNs;
inline bool CursorPhaseOn(int64_t ns) { return (ns / kCursorPhaseNs) % 2 == 0; }
struct TextCursor {
  int column = -1, row = -1;  // -1, -1: none to show (mode 13h, off the page)
  int columns = 0;
  uint8_t colour = 0;  // DAC index
};
TextCursor CurrentTextCursor();
// Draws `cursor` into `picture`, a text screen as RenderScreen makes it.
void DrawTextCursor(Picture& picture, const TextCursor& cursor);
// RenderScreen, with the text cursor drawn when `cursorOn`.
Picture RenderScreen(bool cursorOn);

// The colours the 256 DAC entries show, 8 bits a component: every backend
// and file writer takes them from here.
struct Colour {
  uint8_t red = 0, green = 0, blue = 0;
};
std::array<Colour, 256> Colours(const uint8_t* dac);

// A count that moves on whenever what the screen shows has changed since
// it was last asked: a backend keeps the count it showed and draws again
// when it differs. It may also move on for a change undone in between.
uint64_t ScreenVersion();

// ----------------------------------------------------------------- input
// A key event from a backend: the make code (without the E0 prefix of
// extended keys) and, on a press, the BIOS character code (0 for an
// extended key). A press into a full buffer is lost from the buffer but
// still reaches port 60h.
void KeyPress(uint8_t scanCode, uint8_t charCode);
void KeyRelease(uint8_t scanCode);
// A make code the BIOS keeps out of its buffer (shift, ctrl, alt): it only
// reaches port 60h.
void KeyLatch(uint8_t scanCode);
// A character with no key behind it (the host's input method made it):
// into the buffer with scan code 0, as a PC's Alt+number-pad entry gives
// it; port 60h is untouched.
void KeyTyped(uint8_t charCode);
int KeysBuffered();

void MouseMotion(int32_t mickeysX, int32_t mickeysY);
void MouseMoveTo(int32_t unitsX, int32_t unitsY);  // clamped to the range
void MouseButton(int button, bool down);           // 0 left, 1 right
struct MouseView {
  int32_t x, y;
  uint16_t buttons;
};
MouseView Mouse();

// --------------------------------------------------------------- backend
enum class WaitKind { kRetrace, kDelay, kDisplayWrite };

class Backend {
 public:
  virtual ~Backend() = default;
  // The clock must move on to `ns`; returns once it has (headless: at once,
  // applying the script's events on the way; window: after real time has
  // caught up, pumping events).
  virtual void AdvanceTo(int64_t ns, WaitKind kind) = 0;
  // A polling operation (port 60h, BIOS ticks, mouse state) ran.
  virtual void Poll() = 0;
  // ReadKey found the buffer empty: return once a key is in it.
  virtual void WaitForKey() = 0;
  // A file was committed, closed after a write, renamed or deleted: the
  // backend makes the change last (the browser's storage). False when that
  // failed, which the file operation reports as a write error.
  virtual bool PersistFiles() { return true; }
  // A file is being opened under the exclusive lock (FileOpenLocked): a
  // backend whose files other programs share through its storage (browser
  // tabs) takes its own lock on `path` and brings the file up to date from
  // that storage before it is opened. 0 or the DOS error that the open
  // reports. Released by UnlockFile when the locked handle is closed or
  // the open failed.
  virtual uint16_t LockFile(const std::string& /*path*/) { return 0; }
  virtual void UnlockFile(const std::string& /*path*/) {}
  // True where no other program changes the files while they are open (the
  // page's files are its own memory): the size of a file opened to read is
  // then taken once, at the open, until this program writes.
  virtual bool FilesUnshared() const { return false; }
  // The program read the mouse's position and buttons: it aims with it.
  virtual void MouseRead() {}
  // The program reads typed text (TypingWanted, platform.h). A backend whose
  // host has a keyboard at hand (a script, the window) has nothing to do.
  virtual void TypingWanted(bool /*wanted*/) {}
  // A file operation waits about `hostNs` of real time for another program
  // (a game holding the hiscore lock, every temporary name taken): `what`
  // says so for the player. False when a close request came meanwhile.
  // The default sleeps, woken early by a signal.
  virtual bool WaitForOthers(int64_t hostNs, const std::string& what);
  // The host makes the data of the file open as `fd` durable (a commit):
  // 0, or -1 with errno set. The default is fsync; a test's backend may
  // watch what reaches the disk, and must still call it.
  virtual int SyncFileData(int fd);
  // Halt is ending the program.
  virtual void Shutdown() {}
};

// Resets every part of the machine to its power-on state for `settings`,
// the clock at 0, with `backend` in charge of time and input (not owned).
void Reset(const Settings& settings, Backend* backend);
// Frees every block the program still holds, as DOS does when a program
// ends; for harnesses that run the program many times in one process.
void ReleaseHeldBlocks();
void SetCommandLine(std::vector<std::string> parameters);
Backend* CurrentBackend();

// Test harnesses (fuzzers) that must outlive the program's end: Halt calls
// `handler` (which must not return, e.g. it throws) after flushing and the
// backend's Shutdown, instead of ending the process. Kept across Reset;
// nullptr restores the normal end.
using HaltHandler = void (*)(uint8_t exitCode);
void SetHaltHandler(HaltHandler handler);

// Close requests (window closed, SIGINT, SIGTERM, SIGHUP), acted on at the next
// platform operation.
void RequestClose();
// A request not yet acted on: for a backend that blocks outside the
// operations (a paused window).
bool CloseRequested();
void InstallSignalHandlers();

}  // namespace machine
