// Entries waiting beside the hiscore file (vuro.his.unsaved) until a save
// merges them, the saves of a run that ends while another game holds the
// file, and what of those saves the host was made to keep.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "records/hiscore_entry.h"
#include "records/hiscore_table.h"
#include "tests/platform/machine_fake_backend.h"
#include "tests/records/records_fixture.h"
#include "tests/support/hiscore_file.h"

namespace {

namespace fs = std::filesystem;
using hiscorefile::BelowZero;
using hiscorefile::Entry;
using hiscorefile::HiscoreFile;
using vurotest::ReadFile;
using vurotest::WriteFile;

constexpr char kHiscores[] = "vuro.his";
constexpr char kSideFile[] = "vuro.his.unsaved";
constexpr uint8_t kKeyA = 17, kKeyB = 201;

// "name score" of each entry and the keys: a name's bytes past its length
// are whatever the entry there before left, as in the game of old.
std::string Listed(const std::string& file) {
  if (file.size() != 207) return std::to_string(file.size()) + " bytes";
  std::string text;
  for (int k = 1; k <= 10; ++k) {
    const Entry entry = hiscorefile::ReadEntry(file, k);
    text += entry.name + " " + std::to_string(entry.score) + ", ";
  }
  return text + "keys " + std::to_string(uint8_t(file[31])) + " " + std::to_string(uint8_t(file[202]));
}

// `top` first, then the old entries down to ten.
std::vector<Entry> Over(std::vector<Entry> top, const std::vector<Entry>& old) {
  for (size_t i = 0; top.size() < 10; ++i) top.push_back(old[i]);
  return top;
}

class SideFile : public recordstest::InFreshFolder {
 protected:
  void SetUp() override {
    InFreshFolder::SetUp();
    machinetest::PowerOn(backend_);
    InitHiscoreTable();
  }
  machinetest::FakeBackend backend_;
};

TEST_F(SideFile, EveryWaitingLineIsMergedAndTheFileGoes) {
  std::vector<Entry> lowest;
  for (int k = 1; k <= 10; ++k) lowest.push_back({"M" + std::to_string(k), INT32_MIN});
  struct Case {
    const char* what;
    std::vector<Entry> before;
    std::string waiting;
    std::vector<Entry> after;
  };
  const Case cases[] = {
      {"three lines", BelowZero(), "20 BB\r\n30 AA\r\n10 CC\r\n",
       Over({{"AA", 30}, {"BB", 20}, {"CC", 10}}, BelowZero())},
      // Eleven characters of score: the longest there is.
      {"the lowest scores", lowest, "-2147483647 LOW\r\n-1000000000 MID\r\n-2147483648 MIN\r\n",
       Over({{"MID", -1000000000}, {"LOW", -2147483647}}, lowest)},
      {"the highest score", BelowZero(), "2147483647 TOP\r\n", Over({{"TOP", INT32_MAX}}, BelowZero())},
      // Damaged lines, and one cut short at the end, are skipped; those
      // around them count.
      {"damaged lines among good ones", BelowZero(),
       "12 AA\r\nxx BB\r\n-21474836480 CC\r\n2147483648 DD\r\n 5 EE\r\n- FF\r\n9 GG\r\n7 HH",
       Over({{"AA", 12}, {"GG", 9}}, BelowZero())},
  };
  for (const Case& c : cases) {
    WriteFile(kHiscores, HiscoreFile(c.before, kKeyA, kKeyB));
    WriteFile(kSideFile, c.waiting);
    InitHiscoreTable();
    LoadHiscores(kHiscores);
    SaveHiscores(kHiscores, TableLeft::kScrambled);
    const std::string file = ReadFile(kHiscores);
    EXPECT_EQ(Listed(file), Listed(HiscoreFile(c.after, kKeyA, kKeyB))) << c.what;
    EXPECT_FALSE(fs::exists(kSideFile)) << c.what;
  }
}

// Two signatures of one run, each saved: the second save adds only the
// second entry, and the host was made to keep the file each time.
TEST_F(SideFile, ASecondSaveOfTheRunAddsOnlyItsOwnEntry) {
  WriteFile(kHiscores, HiscoreFile(BelowZero(), kKeyA, kKeyB));
  LoadHiscores(kHiscores);
  InsertHiscore("AA", 30);
  SaveHiscores(kHiscores, TableLeft::kPlain);
  EXPECT_EQ(backend_.DurableBytesOf(kHiscores), ReadFile(kHiscores)) << "first save";
  InsertHiscore("BB", 20);
  SaveHiscores(kHiscores, TableLeft::kScrambled);
  const std::string file = ReadFile(kHiscores);
  EXPECT_EQ(Listed(file), Listed(HiscoreFile(Over({{"AA", 30}, {"BB", 20}}, BelowZero()), kKeyA, kKeyB)));
  EXPECT_EQ(backend_.DurableBytesOf(kHiscores), file) << "second save";
}

// Another game, stopped, holds the file's lock (through the test's own
// open of it, which the child shares).
class HeldLock {
 public:
  explicit HeldLock(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot lock " << path;
  }
  ~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

machinetest::FakeBackend* closingBackend = nullptr;

// The close handler of a run that signs twice while ending: what the
// saves waited and what the host keeps of the side file go to "report".
void SignTwiceWhileEnding() {
  InsertHiscore("AA", 30);
  SaveHiscores(kHiscores, TableLeft::kPlain);
  const int64_t firstWait = closingBackend->waitedNs;
  InsertHiscore("BB", 20);
  SaveHiscores(kHiscores, TableLeft::kScrambled);
  std::ofstream report("report");
  report << firstWait << " " << closingBackend->waitedNs - firstWait << " "
         << (closingBackend->DurableBytesOf(kSideFile) == ReadFile(kSideFile)) << "\n";
}

TEST_F(SideFile, ARunEndingWhileAnotherGameHoldsTheFileKeepsEachEntryOnceAside) {
  const std::string table = HiscoreFile(BelowZero(), kKeyA, kKeyB);
  WriteFile(kHiscores, table);
  const HeldLock lock(kHiscores);
  backend_.instantWaits = true;
  closingBackend = &backend_;
  EXPECT_EXIT(
      {
        SetCloseHandler(SignTwiceWhileEnding);
        machine::RequestClose();
        FileExists(kHiscores);  // the handler runs, then the program ends
        std::_Exit(3);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(kHiscores), table) << "the holder's file is left alone";
  EXPECT_EQ(ReadFile(kSideFile), "30 AA\r\n20 BB\r\n");
  int64_t firstWait = -1, secondWait = -1;
  bool durable = false;
  std::ifstream(folder_ / "report") >> firstWait >> secondWait >> durable;
  // The first save gives up after two seconds; the second, knowing the
  // holder is stopped, does not wait again.
  EXPECT_GE(firstWait, 2'000'000'000);
  EXPECT_LT(firstWait, 3'000'000'000);
  EXPECT_EQ(secondWait, 0);
  EXPECT_TRUE(durable) << "the side file was closed without the host keeping it";
}

}  // namespace
