// A token bucket per client address, with a bounded number of addresses.
#pragma once

#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace board {

class RateLimiter {
 public:
  // perMinute 0: no limit.
  RateLimiter(double perMinute, double burst, size_t maxClients = 100000)
      : perSecond_(perMinute / 60.0), burst_(burst), maxClients_(maxClients < 1 ? 1 : maxClients) {}
  // Takes a token for the address; false when its bucket is empty. With
  // every place taken, the bucket used longest ago is forgotten: a new
  // address is never refused for want of room.
  bool Take(const std::string& address, std::chrono::steady_clock::time_point now);
  bool Take(const std::string& address) { return Take(address, std::chrono::steady_clock::now()); }
  size_t Tracked();

 private:
  struct Bucket {
    std::string address;
    double tokens;
    std::chrono::steady_clock::time_point last;
  };
  double perSecond_, burst_;
  size_t maxClients_;
  std::mutex mutex_;
  std::list<Bucket> recent_;  // the last used first
  std::unordered_map<std::string, std::list<Bucket>::iterator> buckets_;
};

// What an address is limited as: an IPv6 client holds a whole /64 as
// easily as one address, so its /64 is one bucket.
std::string RateKey(const std::string& address);

}  // namespace board
