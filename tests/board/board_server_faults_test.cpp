// Submissions the server cannot verify through no fault of the replay (it
// is stopping, its scratch space is gone): the game must be told to send
// again later (503 and Retry-After), never that the replay is bad (422),
// and the same replay must be verified afresh once the fault has passed.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <curl/curl.h>

#include <chrono>
#include <future>
#include <string>

#include "tests/board/board_support.h"

namespace {

using boardtest::Board;
using boardtest::BoardArgs;
using boardtest::EntriesOf;
using boardtest::Get;
using namespace std::chrono_literals;

const char* const kClock = "1998-03-05 12:00:00";

std::string Database(const std::string& name) { return (boardtest::ScratchDirectory(name) / "board.sqlite").string(); }

struct Answer {
  long status = 0;
  std::string body;
  std::string retryAfter;  // the header's value, "" without one
};

size_t Collect(char* data, size_t size, size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

Answer Submit(int port, const std::string& replay) {
  Answer answer;
  CURL* curl = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/entries";
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, replay.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(replay.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, boardtest::KeepRetryAfter);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.retryAfter);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  else
    answer.body = curl_easy_strerror(code);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

// A number of seconds, as the header gives it.
// Blocks until something is made in `folder` (a verification's scratch
// folder: the verifier has started).
void AwaitVerification(int watch) {
  char event[4096];
  ASSERT_GT(read(watch, event, sizeof event), 0);
}

// One verifier busy with a long replay, one submission waiting in the
// queue: SIGTERM refuses the waiting one as "later", not as a bad replay.
TEST(BoardServerFaults, ASubmissionWaitingAtSigtermIsToldToComeBack) {
  const boardtest::SignedReplay abc = boardtest::MakeSignedReplay(kClock, "abc");
  const boardtest::SignedReplay xyz = boardtest::MakeSignedReplay(kClock, "xyz");
  const boardtest::fs::path work = boardtest::ScratchDirectory("faults-sigterm-work");
  Board server(BoardArgs(Database("faults-sigterm"), {"--rate-exempt-loopback", "--verifiers", "1", "--queue", "1",
                                                      "--cpu-seconds", "2", "--work", work.string()}));
  ASSERT_GT(server.port(), 0) << server.Log();
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, work.c_str(), IN_CREATE), 0);
  auto running = std::async(std::launch::async,
                            [&] { return Submit(server.port(), abc.text + "wait 172800000\nkey space\n"); });
  AwaitVerification(watch);
  close(watch);
  // Two more at once: the queue takes one, the other finds it full.
  auto first = std::async(std::launch::async, [&] { return Submit(server.port(), abc.text); });
  auto second = std::async(std::launch::async, [&] { return Submit(server.port(), xyz.text); });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (first.wait_for(10ms) != std::future_status::ready && second.wait_for(10ms) != std::future_status::ready)
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "neither was answered while one waits";
  const bool firstAnswered = first.wait_for(0s) == std::future_status::ready;
  const Answer full = (firstAnswered ? first : second).get();
  EXPECT_EQ(full.status, 503) << full.body;
  EXPECT_NE(full.body.find("busy"), std::string::npos) << full.body;

  EXPECT_EQ(server.Stop(), 0) << server.Log();
  const Answer waiting = (firstAnswered ? second : first).get();
  EXPECT_EQ(waiting.status, 503) << waiting.body << server.Log();
  EXPECT_TRUE(boardtest::DelaySeconds(waiting.retryAfter)) << "Retry-After: '" << waiting.retryAfter << "'";
  const Answer ran = running.get();
  EXPECT_EQ(ran.status, 422) << ran.body;  // over its processor time: the replay's own fault
}

// The scratch space goes away after the start and comes back: the
// submission made meanwhile is told to come back, and coming back with the
// same replay it is verified and taken; the failure is not remembered.
TEST(BoardServerFaults, AFailureOfTheServerIsPassingAndNotRemembered) {
  const boardtest::SignedReplay abc = boardtest::MakeSignedReplay(kClock, "abc");
  const boardtest::fs::path work = boardtest::ScratchDirectory("faults-work");
  Board server(
      BoardArgs(Database("faults-work-db"), {"--rate-exempt-loopback", "--verifiers", "1", "--work", work.string()}));
  ASSERT_GT(server.port(), 0) << server.Log();
  boardtest::fs::remove_all(work);
  const Answer failed = Submit(server.port(), abc.text);
  EXPECT_EQ(failed.status, 503) << failed.body << server.Log();
  EXPECT_TRUE(boardtest::DelaySeconds(failed.retryAfter)) << "Retry-After: '" << failed.retryAfter << "'";
  boardtest::fs::create_directories(work);
  const Answer taken = Submit(server.port(), abc.text);
  EXPECT_EQ(taken.status, 201) << taken.body << server.Log();
  EXPECT_EQ(EntriesOf(taken.body), (std::vector<boardtest::Entry>{{1, 1, "ABC", abc.score}}));
  EXPECT_EQ(EntriesOf(Get(server.port(), "/api/entries").body), EntriesOf(taken.body));
}

}  // namespace
