// libcurl comes at run time: the library itself, one that is missing, and
// a library that is not libcurl.
#include "platform/network/curl_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CurlLibrary, OpensLibcurlAndSaysWhyAnythingElseWillNotDo) {
  struct Case {
    const char* soname;
    bool opens;
    const char* reason;  // part of the error
  };
  for (const Case& c :
       {Case{"libcurl.so.4", true, ""}, Case{"libvuro-no-such-library.so.1", false, "libvuro-no-such-library.so.1"},
        Case{"libz.so.1", false, "libz.so.1: it has no curl_global_init"}}) {
    SCOPED_TRACE(c.soname);
    std::string error;
    const std::optional<board::Curl> curl = board::OpenCurl(c.soname, error);
    EXPECT_EQ(curl.has_value(), c.opens);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    if (curl) {
      EXPECT_TRUE(curl->multi_wakeup != nullptr && curl->easy_setopt != nullptr);
    }
  }
  std::string error;
  const board::Curl* loaded = board::LoadCurl(error);
  ASSERT_NE(loaded, nullptr) << error;
  EXPECT_EQ(loaded, board::LoadCurl(error)) << "loaded once";
  EXPECT_STREQ(loaded->easy_strerror(CURLE_OK), "No error");
}

}  // namespace
