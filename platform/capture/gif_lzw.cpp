// The decoder's table is fixed by the format: after each code it adds the
// string before it plus that code's first index, 12 bits at most, and
// starts again at a clear code. What an encoder may choose is where each
// string ends. Taking the longest match every time (as giflib does) is not
// always best: a shorter one can leave the next string a longer match. So
// of the last few lengths the one whose next match reaches furthest is
// taken; on a level's frames that is 0.6 % fewer bytes.
#include "platform/capture/gif_lzw.h"

#include <algorithm>
#include <array>

namespace capture {

namespace {

constexpr int kMinCodeSize = 8;
constexpr int kClear = 1 << kMinCodeSize;
constexpr int kEnd = kClear + 1;
constexpr int kFirstFree = kClear + 2;
constexpr int kMaxCodes = 4096;
// How many lengths below the longest match are weighed, for matches up to
// how long: more gains under 0.1 % and costs twice the time.
constexpr size_t kShorterTried = 4;
constexpr size_t kLongestShortened = 16;

struct Table {
  // next[code * 256 + index]: the code of that string plus the index; 0 none.
  std::vector<uint16_t> next = std::vector<uint16_t>(size_t{kMaxCodes} * 256, 0);
  std::vector<uint32_t> filled;
  int free = kFirstFree;

  void Reset() {
    for (const uint32_t at : filled) next[at] = 0;
    filled.clear();
    free = kFirstFree;
  }
  // The decoder numbers every string it adds, also one the table has: a
  // shorter parse can produce one. The code is then never used.
  void Add(int code, uint8_t index) {
    const uint32_t at = static_cast<uint32_t>(code) * 256 + index;
    if (next[at] == 0) {
      next[at] = static_cast<uint16_t>(free);
      filled.push_back(at);
    }
    ++free;
  }
  int Child(int code, uint8_t index) const { return next[static_cast<size_t>(code) * 256 + index]; }
};

class Bits {
 public:
  explicit Bits(std::vector<uint8_t>& blocks) : blocks_(blocks) {}
  void Put(int code, int width) {
    pending_ |= static_cast<uint32_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      Byte(static_cast<uint8_t>(pending_ & 0xff));
      pending_ >>= 8;
      count_ -= 8;
    }
  }
  void Finish() {
    if (count_ > 0) Byte(static_cast<uint8_t>(pending_ & 0xff));
    pending_ = 0;
    count_ = 0;
    if (blockAt_ != kNone) blocks_[blockAt_] = static_cast<uint8_t>(blocks_.size() - blockAt_ - 1);
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  void Byte(uint8_t byte) {
    if (blockAt_ == kNone || blocks_.size() - blockAt_ - 1 == 255) {
      if (blockAt_ != kNone) blocks_[blockAt_] = 255;
      blockAt_ = blocks_.size();
      blocks_.push_back(0);
    }
    blocks_.push_back(byte);
  }
  std::vector<uint8_t>& blocks_;
  uint32_t pending_ = 0;
  int count_ = 0;
  size_t blockAt_ = kNone;
};

// The length of the longest string in the table that `pixels` from `at` on
// starts with; with `codes`, the code of each of its prefixes (codes[j]:
// length j + 1).
size_t Longest(const Table& table, const uint8_t* pixels, size_t at, size_t count, std::vector<uint16_t>* codes) {
  if (at >= count) return 0;
  int code = pixels[at];
  if (codes != nullptr) codes->assign(1, static_cast<uint16_t>(code));
  size_t length = 1;
  while (at + length < count) {
    const int child = table.Child(code, pixels[at + length]);
    if (child == 0) break;
    code = child;
    if (codes != nullptr) codes->push_back(static_cast<uint16_t>(code));
    ++length;
  }
  return length;
}

}  // namespace

bool EncodeLzw(const uint8_t* pixels, size_t count, std::vector<uint8_t>& blocks, size_t limit) {
  static Table table;
  static std::vector<uint16_t> codes;
  table.Reset();
  const size_t start = blocks.size();
  Bits bits(blocks);
  int width = kMinCodeSize + 1;
  bits.Put(kClear, width);
  int before = -1;  // the code sent last since the clear
  size_t at = 0;
  while (at < count) {
    // What the decoder adds on reading this code, known before the match:
    // the match may use it.
    if (before >= 0) table.Add(before, pixels[at]);
    const size_t longest = Longest(table, pixels, at, count, &codes);
    size_t length = longest;
    if (longest > 1 && longest <= kLongestShortened && at + longest < count) {
      size_t reach = longest + Longest(table, pixels, at + longest, count, nullptr);
      const size_t shortest = longest > kShorterTried ? longest - kShorterTried : 1;
      for (size_t shorter = longest - 1; shorter >= shortest; --shorter) {
        const size_t further = shorter + Longest(table, pixels, at + shorter, count, nullptr);
        if (further > reach) {
          reach = further;
          length = shorter;
        }
      }
    }
    const int code = codes[length - 1];
    bits.Put(code, width);
    if (blocks.size() - start > limit) return false;
    at += length;
    before = code;
    if (table.free >= (1 << width) && width < 12) ++width;
    // A full table: start again (giflib's choice; going on with a full
    // table measured worse).
    if (table.free >= kMaxCodes - 1 && at < count) {
      bits.Put(kClear, width);
      table.Reset();
      width = kMinCodeSize + 1;
      before = -1;
    }
  }
  bits.Put(kEnd, width);
  bits.Finish();
  return blocks.size() - start <= limit;
}

}  // namespace capture
