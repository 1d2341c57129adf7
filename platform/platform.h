// The emulated DOS PC as the game sees it: BIOS, DOS, VGA, keyboard
// controller, mouse driver, run-time library. Nothing else of the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// ---------------------------------------------------------------- video
constexpr uint8_t kTextMode40 = 0x01;    // 40x25 colour text
constexpr uint8_t kTextMode80 = 0x03;    // 80x25 colour text
constexpr uint8_t kGraphicsMode = 0x13;  // 320x200, 256 colours

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr uint32_t kScreenBytes = 64000;

// BIOS int 10h AH=0: sets the mode, clears the screen, loads the mode's
// default colours into the DAC, homes the cursor.
void SetVideoMode(uint8_t mode);
uint8_t CurrentVideoMode();

// Segment A000h: the 64000 bytes of the mode-13h screen.
uint8_t* DisplayMemory();
// A page operation wrote `bytes` onto display memory: the VGA bus costs
// emulated time (20 MB/s).
void DisplayWritten(uint32_t bytes);

// Segment B800h: 25 rows of (character, attribute) cells; 40 or 80 cells a
// row depending on the mode, cell (column, row) at 2*(columns*row+column).
uint8_t* TextPage();

// Port 3DAh bit 3.
void WaitRetrace();       // until the end of the current or next retrace
void WaitRetraceStart();  // until the start of the next retrace

// ------------------------------------------------------------------ DAC
// Components are 6-bit, 0..63.
void SetDacColour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void GetDacColour(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
// BIOS int 10h AX=1012h: `count` triples from `first` on.
void SetDacBlock(uint8_t first, uint16_t count, const uint8_t* table);

// -------------------------------------------------------------- keyboard
// Waits for a key in the BIOS buffer; an extended key gives 0, then its
// scan code at the next call.
uint8_t ReadKey();
// Port 60h: the last byte the keyboard sent (make, or make + 128).
uint8_t ReadScanCode();
// The program reads a line of typed text (the signature) from here until
// TypingWanted(false): a host with no keyboard of its own (a phone's page)
// brings one up. Nothing the program sees changes.
void TypingWanted(bool wanted);

constexpr uint8_t kEnterKey = 13;     // ReadKey: Enter
constexpr uint8_t kBackspaceKey = 8;  // ReadKey: Backspace
constexpr uint8_t kExtendedKey = 0;   // ReadKey: the scan code follows
constexpr uint8_t kEscScanCode = 1;   // ReadScanCode while Esc is down

// ----------------------------------------------------------------- mouse
// int 33h. Positions are in driver units (0..639 across mode 13h).
bool MouseReset();  // true when a driver answers; puts the mouse at the centre
void MouseSetRange(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax);
void MouseSetRatio(int16_t horizontal, int16_t vertical);       // mickeys per 8 units
void MouseGetState(int16_t& x, int16_t& y, uint16_t& buttons);  // bit 0 left, bit 1 right

// ------------------------------------------------------------------ time
uint32_t ReadTicks();                       // BIOS count at 0040:006Ch, 18.2 a second, 0 at midnight
constexpr uint32_t kTicksPerDay = 1573040;  // where the count starts again at 0
void Delay(uint16_t ms);

struct DosDate {
  uint16_t year;
  uint8_t month;      // 1..12
  uint8_t day;        // 1..31
  uint8_t dayOfWeek;  // 0 = Sunday
};
DosDate GetDate();  // int 21h AH=2Ah

struct DosTime {
  uint8_t hour, minute, second, hundredths;
};
DosTime GetTime();  // int 21h AH=2Ch

// ----------------------------------------------------------- run-time lib
uint16_t Random(uint16_t n);  // uniform 0..n-1; 0 when n is 0
void SeedRandom();            // from the DOS time of day

uint32_t FreeMemory();
// Blocks come from the program's heap (the `memory` setting); each takes
// its size rounded up to 16 bytes. A request the heap cannot meet ends the
// program with run-time error 203.
void* AllocateBlock(uint32_t size);
void ReleaseBlock(void* block, uint32_t size);

// Command line, numbered from 1. Counted in 32 bits: a host command line,
// a replay or the page may give more than a DOS one could.
uint32_t ParamCount();
std::string ParamStr(uint32_t index);

[[noreturn]] void Halt(uint8_t exitCode);
// "Runtime error N" on the console, then Halt(N); no clean-up.
[[noreturn]] void RuntimeError(uint16_t code);

// Console: code page 437 text at the cursor in the current colours, shown
// at once; `lineEnd` adds CR LF. A failing write is a run-time error.
void ConsoleWrite(std::string_view text, bool lineEnd);
void TextBackground(uint8_t colour);  // background of later console text

// ----------------------------------------------------------------- files
// Every operation answers 0 or the DOS error number.
constexpr uint16_t kDosFileNotFound = 2;
constexpr uint16_t kDosPathNotFound = 3;
constexpr uint16_t kDosTooManyOpenFiles = 4;
constexpr uint16_t kDosAccessDenied = 5;
constexpr uint16_t kDosInvalidHandle = 6;
constexpr uint16_t kDosLockViolation = 33;
constexpr uint16_t kDosFileExists = 80;
constexpr uint16_t kDiskReadError = 100;   // fewer bytes read than asked
constexpr uint16_t kDiskWriteError = 101;  // fewer bytes written than asked
constexpr uint16_t kHeapOverflow = 203;

using FileHandle = int32_t;

uint16_t FileCreate(std::string_view name, FileHandle& handle);    // create or truncate
uint16_t FileOpen(std::string_view name, FileHandle& handle);      // read and write
uint16_t FileOpenRead(std::string_view name, FileHandle& handle);  // read only (open mode 0)
// For writing at the end: every write lands after what is there then, also
// when another program appends to the same file. Creates it when missing.
uint16_t FileAppend(std::string_view name, FileHandle& handle);
uint16_t FileRead(FileHandle handle, void* buffer, uint32_t count);
uint16_t FileWrite(FileHandle handle, const void* buffer, uint32_t count);
uint16_t FileSeek(FileHandle handle, uint32_t position);
uint16_t FileSize(FileHandle handle, uint32_t& size);
uint16_t FileClose(FileHandle handle);
uint16_t FileCommit(FileHandle handle);  // int 21h AH=68h: flush to the disk
// int 21h AH=40h with CX=0: the file ends at the current position.
uint16_t FileTruncate(FileHandle handle);
// int 21h AH=56h; replaces `to` when it exists, and flushes the folder.
uint16_t FileRename(std::string_view from, std::string_view to);
uint16_t FileDelete(std::string_view name);
// Like int 21h AH=60h: the name the file operations act on, a symbolic link
// followed to the file it leads to (which may not exist yet).
uint16_t FileTrueName(std::string_view name, std::string& trueName);

// For files that other programs in the same folder may use at the same time.
// int 21h AH=5Bh: creates `name` only when no file has that name (80 when
// one has). The new file stays locked against other programs until closed.
uint16_t FileCreateNew(std::string_view name, FileHandle& handle);
// Renames `from` to `to` only when no file has that name (80 when one has):
// a file appears under `to` whole or not at all. Flushes the folder.
uint16_t FileRenameNew(std::string_view from, std::string_view to);
// Opens an existing file for reading and writing, waiting while another
// program holds it locked; then it is locked until closed. A close request
// ends the wait with 33. Where the disk cannot lock at all the file is
// opened unlocked (the player is told once on standard error).
uint16_t FileOpenLocked(std::string_view name, FileHandle& handle);
// Waits about `ms` of real time for another program to finish with a file
// (the window says so meanwhile); false at once when a close request came.
bool FileWaitForOthers(uint16_t ms);
// Deletes `name` unless another program holds it locked (33).
uint16_t FileDeleteUnheld(std::string_view name);

// A failed file step ends the program the run-time library's way.
inline void IoCheck(uint16_t error) {
  if (error != 0) RuntimeError(error);
}

// True when the file can be opened for reading and writing; never fails.
inline bool FileExists(std::string_view name) {
  FileHandle file;
  if (FileOpen(name, file) != 0) return false;
  IoCheck(FileClose(file));
  return true;
}
// The same for a file that is only read (the data files).
inline bool ReadableFileExists(std::string_view name) {
  FileHandle file;
  if (FileOpenRead(name, file) != 0) return false;
  IoCheck(FileClose(file));
  return true;
}

// "Runtime error N", a colon and `reason` on the console, then Halt(N): for
// an error number whose usual meaning would mislead.
[[noreturn]] void RuntimeErrorSaying(uint16_t code, std::string_view reason);

// --------------------------------------------------------- machine queries
uint16_t ReadFlags();              // PUSHF
void WriteFlags(uint16_t flags);   // POPF
uint32_t ReadEflags();             // PUSHFD (80386 and later)
void WriteEflags(uint32_t flags);  // POPFD
struct CpuidResult {
  uint32_t eax, ebx, ecx, edx;
};
CpuidResult Cpuid(uint32_t leaf);
uint8_t WindowsInstallationCheck();  // int 2Fh AX=1600h: AL
uint8_t DosMajorVersion();           // int 21h AH=30h: AL
uint8_t VideoRefreshControl();       // int 10h AH=12h BL=36h AL=0: AL after the call

// ----------------------------------------------------------- board
// A signature has just gone into the hiscore file with this score. With
// VURO_BOARD set the host sends the session's replay so far to the world
// table in the background; returns at once and changes nothing the game
// sees.
void SignatureEntered(std::string_view name, int32_t score);
// A level begins. A host that marks the moments of a session (a watched
// replay's Page Up and Page Down) notes it; nothing the game sees changes.
void LevelStarted();

// ------------------------------------------------------------------ close
// The window was closed or SIGINT/SIGTERM/SIGHUP arrived: the platform notices at
// its next operation. With a handler installed it runs the handler once and
// then Halt(0); without one it ends at once with Halt(0).
void SetCloseHandler(void (*handler)());
