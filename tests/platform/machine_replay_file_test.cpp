// The hiscore file in a replay's header: written as RFC 4648 base64 and
// read back to the same bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/machine/machine.h"
#include "platform/machine/replay/replay_header.h"
#include "platform/machine/replay/script_reader.h"

namespace {

// The header of a session that started at 1998-03-05 12:00:00.
std::string HeaderWith(const std::optional<std::string>& file) {
  int64_t seconds = 0;
  int milliseconds = 0;
  EXPECT_TRUE(machine::ParseClock("1998-03-05 12:00:00", seconds, milliseconds));
  return machine::ReplayHeaderText(seconds, milliseconds, machine::Profile{}, {"-l"}, file);
}

struct FileCase {
  std::string bytes;
  const char* line;  // the header line as written
};

// The test vectors of RFC 4648, section 10, and bytes no text has.
class ReplayFileLine : public testing::TestWithParam<FileCase> {};

TEST_P(ReplayFileLine, IsBase64AndReadsBackToTheSameBytes) {
  const FileCase& c = GetParam();
  const std::string header = HeaderWith(c.bytes);
  EXPECT_NE(header.find(std::string("\n") + c.line + "\n"), std::string::npos) << header;
  machine::ReplayHeader read;
  int line = 0;
  std::string error;
  ASSERT_TRUE(machine::ReadReplayHeader(header, read, line, error)) << line << ": " << error;
  ASSERT_TRUE(read.hiscoreFile);
  EXPECT_EQ(*read.hiscoreFile, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplayFileLine,
                         testing::Values(FileCase{"", "# file vuro.his"}, FileCase{"f", "# file vuro.his Zg=="},
                                         FileCase{"fo", "# file vuro.his Zm8="},
                                         FileCase{"foo", "# file vuro.his Zm9v"},
                                         FileCase{"foob", "# file vuro.his Zm9vYg=="},
                                         FileCase{"fooba", "# file vuro.his Zm9vYmE="},
                                         FileCase{"foobar", "# file vuro.his Zm9vYmFy"},
                                         FileCase{std::string("\0\xff\xfe", 3), "# file vuro.his AP/+"}));

TEST(ReplayFile, NoFileNoLineAndAFileLongerThanTheGameReadsIsCarriedAsFarAsItReads) {
  const std::string none = HeaderWith(std::nullopt);
  EXPECT_EQ(none.find("# file"), std::string::npos) << none;
  machine::ReplayHeader read;
  int line = 0;
  std::string error;
  ASSERT_TRUE(machine::ReadReplayHeader(none, read, line, error)) << line << ": " << error;
  EXPECT_FALSE(read.hiscoreFile);

  // The game reads the 207 bytes of its table and no more.
  std::string longer(207, 'a');
  longer += std::string(100, 'b');
  const std::string header = HeaderWith(longer);
  ASSERT_TRUE(machine::ReadReplayHeader(header, read, line, error)) << line << ": " << error;
  ASSERT_TRUE(read.hiscoreFile);
  EXPECT_EQ(*read.hiscoreFile, std::string(207, 'a'));
}

}  // namespace
