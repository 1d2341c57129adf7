/*
 * Keeps one token bucket per address, refilled by elapsed time when it is used. The list holds the
 * buckets by last use and the map finds them by address; both change together under the mutex.
 */
#include "board/rate_limit.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace board {

bool RateLimiter::Take(const std::string& address, std::chrono::steady_clock::time_point now) {
  if (perSecond_ <= 0) return true;
  std::lock_guard lock(mutex_);
  auto found = buckets_.find(address);
  if (found == buckets_.end()) {
    if (buckets_.size() >= maxClients_) {
      // The key is read from the list's last node, so the map entry goes first.
      buckets_.erase(recent_.back().address);
      recent_.pop_back();
    }
    recent_.push_front(Bucket{address, burst_, now});
    found = buckets_.emplace(address, recent_.begin()).first;
  } else {
    // splice moves the node without invalidating the map's iterator.
    recent_.splice(recent_.begin(), recent_, found->second);
  }
  Bucket& bucket = *found->second;
  const double seconds = std::chrono::duration<double>(now - bucket.last).count();
  // At 30 per minute, 3 seconds add 1.5 tokens, up to the burst.
  bucket.tokens = std::min(burst_, bucket.tokens + std::max(0.0, seconds) * perSecond_);
  bucket.last = std::max(bucket.last, now);
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

size_t RateLimiter::Tracked() {
  std::lock_guard lock(mutex_);
  return buckets_.size();
}

std::string RateKey(const std::string& address) {
  in6_addr v6{};
  if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  // IPv4-mapped addresses differ only in their last four bytes, so zeroing below would merge them
  // all.
  if (std::memcmp(v6.s6_addr, kMapped, 12) == 0) return address;
  std::memset(v6.s6_addr + 8, 0, 8);
  char text[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &v6, text, sizeof text);
  return std::string(text) + "/64";
}

}  // namespace board
