// What the window thread and the program's thread hand each other, and what
// the world table's sender thread tells the player: the one place the
// threads meet. No SDL: the window thread gives it a way to wake it.
//
// Every field has one writer, named beside it; the other threads only read
// it, all under the one mutex. Where one thread raises something and the
// other acts on it (a close, a seek, a notice, a frame), the raiser counts
// and the other keeps the count it has acted on, so nothing is cleared by
// the thread that did not set it, and each is acted on once.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/input/input_event.h"
#include "platform/machine/machine.h"
#include "platform/machine/time/host_timing.h"
#include "platform/sdl/watch_controls.h"

namespace sdl {

using machine::InputEvent;

// One finished screen, ready to show.
struct Frame {
  machine::Picture picture;
  std::array<uint32_t, 256> palette{};  // ARGB of the DAC
  bool text = false;
  machine::TextCursor cursor;  // drawn in its blink phase
};

// How long a notice stays in the title.
constexpr int64_t kNoticeNs = 2'000'000'000;
// A notice worth reading twice: the world rank.
constexpr int64_t kLongNoticeNs = 6'000'000'000;

// Who posts a notice: each has its own slot, so that none overwrites
// another's while the window has not read it.
enum class Poster { kGame, kSender };

// A notice for the title and over the picture, as the window takes it.
struct Notice {
  std::string text;
  int64_t untilNs = 0;  // a line: the host time (HostNow) it ends
  // Above 0: to be read whole, this long from when the window shows it; a
  // line meanwhile waits for its end.
  int64_t wholeForNs = 0;
};

// What the program's thread and the sender tell the window, read at once.
struct WindowNews {
  bool quit = false;
  int64_t lastMouseReadNs = -1;
  bool watching = false;
  bool replayEnded = false;
  bool typingWanted = false;
  std::string watchLine;
  WatchBar watchBar;
  std::vector<Notice> notices;  // new since the last read, the whole ones first
};

class Mailbox {
 public:
  using Clock = std::chrono::steady_clock;

  // ---- the window thread ----

  // The window is open: `wake` makes its wait for host events return
  // (called under the mailbox's lock, only until Closed).
  void Opened(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    open_ = true;
  }
  // The window is going: nothing wakes it any more, and notices are
  // dropped. Before the window's host library is shut down.
  void Closed() {
    std::lock_guard lock(mutex_);
    open_ = false;
    wake_ = nullptr;
  }
  WindowNews ReadNews() {
    std::lock_guard lock(mutex_);
    WindowNews news;
    news.quit = quit_;
    news.lastMouseReadNs = lastMouseReadNs_;
    news.watching = watching_;
    news.replayEnded = replayEnded_;
    news.typingWanted = typingWanted_;
    news.watchLine = watchLine_;
    news.watchBar = watchBar_;
    for (int whole = 1; whole >= 0; --whole)
      for (Slot& slot : notices_) {
        NoticeSlot& kind = whole != 0 ? slot.whole : slot.line;
        if (kind.posted == kind.taken) continue;
        kind.taken = kind.posted;
        news.notices.push_back(kind.notice);
      }
    return news;
  }
  // The newest frame into `frame`, whose buffers go back to be drawn into
  // anew; false (and `frame` untouched) when none came since the last.
  bool TakeFrame(Frame& frame) {
    std::lock_guard lock(mutex_);
    if (framesTaken_ == framesPublished_) return false;
    std::swap(frame, frame_);
    framesTaken_ = framesPublished_;
    return true;
  }
  // Whether the window's next sleep wants the next frame to end it. True
  // asks for that wake, once; the answer is false when a frame is already
  // waiting, so that the window does not sleep past it.
  bool AwaitFrame(bool wanted) {
    std::lock_guard lock(mutex_);
    if (wanted && framesTaken_ != framesPublished_) {
      frameWakeFor_ = 0;
      return false;
    }
    frameWakeFor_ = wanted ? ++sleeps_ : 0;
    return wanted;
  }
  void PostInput(const InputEvent& input) {
    {
      std::lock_guard lock(mutex_);
      inputs_.push_back(input);
    }
    news_.notify_one();
  }
  void PostClose() {
    {
      std::lock_guard lock(mutex_);
      ++closes_;
    }
    news_.notify_one();
  }
  // A click on the watched replay's bar: that part of its length.
  void PostSeek(double fraction) {
    {
      std::lock_guard lock(mutex_);
      seekTo_ = fraction;
      ++seeks_;
    }
    news_.notify_one();
  }
  // The input method is open: the program's thread, waiting in
  // WaitForTyping, goes on.
  void SetTypingReady() {
    {
      std::lock_guard lock(mutex_);
      typingReady_ = true;
    }
    news_.notify_all();
  }
  // False when it was so already.
  bool SetPaused(bool paused) {
    {
      std::lock_guard lock(mutex_);
      if (paused_ == paused) return false;
      paused_ = paused;
    }
    news_.notify_one();
    return true;
  }

  // ---- the program's thread ----

  // Hands `frame` over to be shown (a frame not yet taken is dropped);
  // `frame` gets buffers of an older one back, to draw the next into.
  void Publish(Frame& frame) {
    std::lock_guard lock(mutex_);
    std::swap(frame, frame_);
    ++framesPublished_;
    if (frameWakeFor_ != 0 && frameWakeFor_ != wokenFor_) {
      wokenFor_ = frameWakeFor_;
      WakeLocked();
    }
  }
  // The game read the mouse at host time `now`; true when it begins to aim
  // with it (the window then captures the pointer at once: woken).
  bool MouseRead(int64_t now) {
    std::lock_guard lock(mutex_);
    const bool started = !machine::StillAiming(lastMouseReadNs_, now);
    lastMouseReadNs_ = now;
    if (started) WakeLocked();
    return started;
  }
  // The program reads typed text from now on (a signature): the window
  // opens the host's input method. Waits up to `length` for it to be open,
  // or the window to be gone; false when it is not.
  bool WaitForTyping(Clock::duration length) {
    std::unique_lock lock(mutex_);
    typingWanted_ = true;
    WakeLocked();
    news_.wait_for(lock, length, [&] { return typingReady_ || !open_; });
    return typingReady_;
  }
  void SetWatching() {
    std::lock_guard lock(mutex_);
    watching_ = true;
  }
  void SetReplayEnded() {
    std::lock_guard lock(mutex_);
    replayEnded_ = true;
    WakeLocked();
  }
  void SetWatchState(const std::string& line, const WatchBar& bar) {
    std::lock_guard lock(mutex_);
    if (watchLine_ == line && watchBar_ == bar) return;
    watchLine_ = line;
    watchBar_ = bar;
    WakeLocked();
  }
  // The program ends: the window thread leaves its loop.
  void Quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    WakeLocked();
  }
  // The host's input since the last take, in order, and whether a close
  // came meanwhile.
  bool TakeInputs(std::deque<InputEvent>& inputs) {
    std::lock_guard lock(mutex_);
    inputs.swap(inputs_);
    inputs_.clear();
    const bool close = closesTaken_ != closes_;
    closesTaken_ = closes_;
    return close;
  }
  // The part of the watched replay's length a click asked for, once; -1: none.
  double TakeSeek() {
    std::lock_guard lock(mutex_);
    if (seeksTaken_ == seeks_) return -1;
    seeksTaken_ = seeks_;
    return seekTo_;
  }
  bool Paused() {
    std::lock_guard lock(mutex_);
    return paused_;
  }
  // Sleeps until host input, a close, a seek or a pause comes, or `until`.
  void WaitForNews(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    news_.wait_until(lock, until, [&] { return HasNewsLocked() || paused_; });
  }
  // While paused, sleeps until the pause ends or a close comes, or for
  // `step`; true while still paused with no close.
  bool WaitWhilePaused(Clock::duration step) {
    std::unique_lock lock(mutex_);
    if (paused_ && closesTaken_ == closes_)
      news_.wait_for(lock, step, [&] { return !paused_ || closesTaken_ != closes_; });
    return paused_ && closesTaken_ == closes_;
  }
  // Sleeps until a close comes or for `length`; true (and taken) when one came.
  bool WaitForClose(Clock::duration length) {
    std::unique_lock lock(mutex_);
    news_.wait_for(lock, length, [&] { return closesTaken_ != closes_; });
    const bool close = closesTaken_ != closes_;
    closesTaken_ = closes_;
    return close;
  }

  // ---- any thread: its own slot ----

  // A notice for the title and over the picture. False when the window
  // is gone (the notice is dropped).
  bool PostNotice(Poster poster, Notice notice) {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    Slot& slot = notices_[static_cast<size_t>(poster)];
    NoticeSlot& kind = notice.wholeForNs > 0 ? slot.whole : slot.line;
    kind.notice = std::move(notice);
    ++kind.posted;
    WakeLocked();
    return true;
  }

 private:
  struct NoticeSlot {
    Notice notice;        // the poster's
    uint64_t posted = 0;  // the poster's
    uint64_t taken = 0;   // the window thread's
  };
  struct Slot {
    NoticeSlot line, whole;
  };

  bool HasNewsLocked() const { return !inputs_.empty() || closesTaken_ != closes_ || seeksTaken_ != seeks_; }
  void WakeLocked() {
    if (open_ && wake_) wake_();
  }

  std::mutex mutex_;
  std::condition_variable news_;  // for the program's thread's waits

  // Written by the window thread.
  bool open_ = false;
  std::function<void()> wake_;
  std::deque<InputEvent> inputs_;  // appended here; the program's thread takes them all at once
  uint64_t closes_ = 0;            // window closes asked for
  uint64_t seeks_ = 0;
  double seekTo_ = -1;
  // The emulated machine stands still (the window is hidden, or the player
  // pressed Pause); the program's thread waits in its next wait.
  bool paused_ = false;
  bool typingReady_ = false;  // the input method is open
  uint64_t framesTaken_ = 0;
  uint64_t sleeps_ = 0;
  // The number of the window's sleep that a frame is to end; 0: it looks by
  // itself (a present is due) or presents nothing (hidden).
  uint64_t frameWakeFor_ = 0;

  // Written by the program's thread.
  // The latest screen: the program's thread's to fill while framesTaken_ ==
  // framesPublished_, the window thread's to take otherwise; each side
  // swaps its own buffers in, so a frame is never copied nor torn.
  Frame frame_;
  uint64_t framesPublished_ = 0;
  uint64_t wokenFor_ = 0;  // the last sleep a frame woke
  uint64_t closesTaken_ = 0;
  uint64_t seeksTaken_ = 0;
  bool quit_ = false;
  // Host time (HostNow) of the game's last read of the mouse: while it
  // reads it every frame it aims with it, and the window captures the pointer.
  int64_t lastMouseReadNs_ = -1;
  // A replay is watched: the host's input never reaches the game, so the
  // pointer is never captured.
  bool watching_ = false;
  bool replayEnded_ = false;   // a replay's input is over
  bool typingWanted_ = false;  // typed text is read: the window opens the input method
  // Watched with seeks: the moment, the length, the speed, for the title,
  // and the bar over the picture.
  std::string watchLine_;
  WatchBar watchBar_;

  // Each poster's own (the program's thread, the sender's thread).
  std::array<Slot, 2> notices_;
};

}  // namespace sdl
