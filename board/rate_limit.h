// A token bucket per client address, with a bounded number of addresses.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace board {

class RateLimiter {
 public:
  // perMinute 0: no limit.
  RateLimiter(double perMinute, double burst, size_t maxClients = 100000)
      : perSecond_(perMinute / 60.0), burst_(burst), maxClients_(maxClients) {}
  // Takes a token for the address; false when its bucket is empty.
  bool Take(const std::string& address, std::chrono::steady_clock::time_point now);
  bool Take(const std::string& address) { return Take(address, std::chrono::steady_clock::now()); }

 private:
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point last;
  };
  double perSecond_, burst_;
  size_t maxClients_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace board
