/*
 * Decides per address whether a request may pass: one mutex guards all buckets, and each is
 * refilled from the time since its last use when it is next asked for, without a timer.
 */
#include "board/rate_limit.h"

#include <algorithm>

namespace board {

bool RateLimiter::Take(const std::string& address, std::chrono::steady_clock::time_point now) {
  if (perSecond_ <= 0) return true;
  std::lock_guard lock(mutex_);
  auto found = buckets_.find(address);
  if (found == buckets_.end()) {
    if (buckets_.size() >= maxClients_) {
      // Buckets that have filled up again are the same as none.
      std::erase_if(buckets_, [&](const auto& item) {
        const double seconds = std::chrono::duration<double>(now - item.second.last).count();
        return item.second.tokens + seconds * perSecond_ >= burst_;
      });
      if (buckets_.size() >= maxClients_) return false;
    }
    found = buckets_.emplace(address, Bucket{burst_, now}).first;
  }
  Bucket& bucket = found->second;
  const double seconds = std::chrono::duration<double>(now - bucket.last).count();
  // At 30 a minute, 4 seconds add 2 tokens; the clamp at zero covers a now read before another
  // thread's later one.
  bucket.tokens = std::min(burst_, bucket.tokens + std::max(0.0, seconds) * perSecond_);
  bucket.last = now;
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

}  // namespace board
