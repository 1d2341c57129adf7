#include "graphics/pcx.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "board/core/pcx_rows.h"

namespace {

using board::kPcxHeaderBytes;
constexpr uint32_t kPaletteBytes = 768;

// One header buffer for the whole system: a picture is read completely
// before the next one starts.
uint8_t pcxHeader[kPcxHeaderBytes];

// Hands out the encoded bytes one at a time, read ahead in chunks that
// never go past the end of the file. When the picture runs out of file the
// next read asks for a byte that is not there, so the run-time error comes
// at the same byte as with one read per byte.
class EncodedBytes {
 public:
  EncodedBytes(FileHandle file, uint32_t start) : file_(file), position_(start) {
    IoCheck(FileSize(file_, fileEnd_));
    IoCheck(FileSeek(file_, start));
  }

  uint8_t Next() {
    if (next_ == filled_) Refill();
    ++position_;
    return buffer_[next_++];
  }

  // Leaves the file just past the last byte the picture used.
  void Finish() {
    if (next_ != filled_) IoCheck(FileSeek(file_, position_));
  }

 private:
  void Refill() {
    const uint32_t left = fileEnd_ > position_ ? fileEnd_ - position_ : 0;
    // With nothing left, one byte is still asked for: that read fails.
    const uint32_t chunk = std::clamp<uint32_t>(left, 1, sizeof buffer_);
    IoCheck(FileRead(file_, buffer_, chunk));
    filled_ = chunk;
    next_ = 0;
  }

  FileHandle file_;
  uint32_t position_;  // file position of the next byte handed out
  uint32_t fileEnd_ = 0;
  uint8_t buffer_[4096];
  uint32_t filled_ = 0;
  uint32_t next_ = 0;
};

// Output that drops whatever would fall beyond the block.
class BlockWriter {
 public:
  BlockWriter(uint8_t* block, uint32_t size) : block_(block), size_(size) {}

  void Put(uint8_t value) {
    if (written_ < size_) block_[written_] = value;
    ++written_;
  }

  void Fill(uint8_t value, uint32_t count) {
    if (written_ < size_) {
      const auto fits = static_cast<size_t>(std::min<uint64_t>(count, size_ - written_));
      if (fits > 0) std::memset(block_ + written_, value, fits);
    }
    written_ += count;
  }

 private:
  uint8_t* block_;
  uint64_t size_;
  uint64_t written_ = 0;
};

}  // namespace

void LoadPcx(std::string_view fileName, uint32_t position, uint8_t* block, uint32_t blockSize) {
  FileHandle file;
  if (FileOpenRead(fileName, file) != 0) {
    ConsoleWrite("can't find file!", true);
    Halt(2);
  }
  DecodePcxRows(file, position, block, blockSize);
  IoCheck(FileClose(file));
}

void DecodePcxRows(FileHandle file, uint32_t position, uint8_t* block, uint32_t blockSize) {
  IoCheck(FileSeek(file, position));
  IoCheck(FileRead(file, pcxHeader, kPcxHeaderBytes));
  EncodedBytes input(file, position + kPcxHeaderBytes);
  BlockWriter output(block, blockSize);
  // The input never ends here: a read past the file's end stops the
  // program with its run-time error.
  board::DecodePcxRuns(
      board::PcxRows(pcxHeader), board::PcxBytesPerLine(pcxHeader),
      [&] { return std::optional<uint8_t>(input.Next()); }, [&](uint8_t value) { output.Put(value); },
      [&](uint8_t value, uint32_t count) { output.Fill(value, count); });
  input.Finish();
}

void LoadPalette(std::string_view fileName, uint32_t endPosition) {
  FileHandle file;
  if (FileOpenRead(fileName, file) != 0) return;
  uint8_t palette[kPaletteBytes];
  const bool read = endPosition >= kPaletteBytes && FileSeek(file, endPosition - kPaletteBytes) == 0 &&
                    FileRead(file, palette, kPaletteBytes) == 0;
  if (read) {
    for (uint8_t& value : palette) value >>= 2;  // 8-bit file values, 6-bit DAC
    SetDacBlock(0, 256, palette);
  }
  IoCheck(FileClose(file));
}
