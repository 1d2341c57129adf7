// The environment SDL's video starts in, and the player's given back.
#include "platform/sdl/video_start_environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <optional>
#include <string>

namespace {

// Copies the value at once, because a later setenv or unsetenv may invalidate the pointer getenv
// returns.
std::optional<std::string> Get(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// nullopt removes the variable, while "" sets it to nothing; the cases below depend on the two
// staying distinct.
void Put(const char* name, const std::optional<std::string>& value) {
  if (value) setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

struct Case {
  const char* name;
  std::optional<std::string> modifiers, bus;  // the player's
  bool methodPutOff;                          // SDL starts without an input method
  bool busPutOff;                             // nor starts a session bus
};

class VideoStartEnvironment : public testing::TestWithParam<Case> {
 protected:
  // The variables belong to the whole process, so without this a case would leak its values into
  // the tests that run after it.
  void SetUp() override {
    savedModifiers_ = Get("XMODIFIERS");
    savedBus_ = Get("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override {
    Put("XMODIFIERS", savedModifiers_);
    Put("DBUS_SESSION_BUS_ADDRESS", savedBus_);
  }
  std::optional<std::string> savedModifiers_, savedBus_;
};

TEST_P(VideoStartEnvironment, OursWhileTheVideoStartsThenThePlayers) {
  const Case& c = GetParam();
  Put("XMODIFIERS", c.modifiers);
  Put("DBUS_SESSION_BUS_ADDRESS", c.bus);
  sdl::PrepareVideoStart();
#ifdef VURO_WITH_X11
  EXPECT_EQ(sdl::InputMethodPutOff(), c.methodPutOff);
  if (c.methodPutOff) {
    // ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(Get("XMODIFIERS"));
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(Get("XMODIFIERS")->rfind("@im=", 0), 0u) << "no input method named";
  } else {
    EXPECT_EQ(Get("XMODIFIERS"), c.modifiers);
  }
#endif
  // Only a difference from the player's value is required, not a particular address.
  if (c.busPutOff) EXPECT_NE(Get("DBUS_SESSION_BUS_ADDRESS"), c.bus);
  else
    EXPECT_EQ(Get("DBUS_SESSION_BUS_ADDRESS"), c.bus);
  sdl::EndVideoStart();
  // Compared as optionals: a variable that was unset must be unset again, and one that was "" must
  // come back as "".
  EXPECT_EQ(Get("XMODIFIERS"), c.modifiers);
  EXPECT_EQ(Get("DBUS_SESSION_BUS_ADDRESS"), c.bus);
}

INSTANTIATE_TEST_SUITE_P(
    Players, VideoStartEnvironment,
    testing::Values(Case{"nothing set", std::nullopt, std::nullopt, true, true},
                    Case{"modifiers without a method, a session bus", "@foo=bar", "unix:path=/run/bus", true, false},
                    Case{"an input method of their own, an empty bus address", "@im=ibus", "", false, true},
                    // After a start that had nothing set: nothing of it is left over.
                    Case{"nothing set again", std::nullopt, std::nullopt, true, true}),
    [](const testing::TestParamInfo<Case>& param) {
      // gtest takes only letters, digits and underscores here, and each name must be unique:
      // "nothing set" becomes "nothingset".
      std::string name;
      for (const char* c = param.param.name; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// Something else set it while the video started: that value stays.
TEST_F(VideoStartEnvironment, AValueSetMeanwhileStays) {
  // Starting from unset makes PrepareVideoStart put in a value of its own, which the setenv below
  // then replaces.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  sdl::PrepareVideoStart();
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/elsewhere", 1);
  sdl::EndVideoStart();
  EXPECT_EQ(Get("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/elsewhere");
}

}  // namespace
