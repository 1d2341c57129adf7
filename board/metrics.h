// What /metrics tells, in Prometheus's text format.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace board {

class Histogram {
 public:
  // Sizes counts_ from the member bounds_, not from the parameter, which has been moved from by
  // then.
  explicit Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)), counts_(bounds_.size() + 1) {}
  void Observe(double value);
  // The lines of `name` (its _bucket, _sum and _count).
  std::string Render(const std::string& name) const;

 private:
  // Must ascend, since Observe stops at the first bound its value does not exceed. Must also stay
  // declared before counts_, because members are initialized in the order of declaration.
  std::vector<double> bounds_;
  // One more than the bounds; the last counts the values above the highest bound.
  std::vector<uint64_t> counts_;
  double sum_ = 0;
  uint64_t count_ = 0;
};

class Metrics {
 public:
  Metrics();
  void Request(const std::string& route, const std::string& method, int status);
  void Verification(const std::string& outcome, double seconds);
  void Database(double seconds, bool failed);
  void RefusedConnection(const std::string& why);
  void RateLimited(const std::string& kind);

  struct Gauges {
    int64_t verificationsInFlight = 0;
    int64_t entries = -1;  // -1: the database did not answer
    int64_t connections = 0;
  };
  std::string Render(const Gauges& gauges);

 private:
  // Guards the members below it, the histograms included.
  std::mutex mutex_;
  std::map<std::tuple<std::string, std::string, int>, uint64_t> requests_;
  std::map<std::string, uint64_t> verifications_;
  std::map<std::string, uint64_t> refused_;
  std::map<std::string, uint64_t> limited_;
  uint64_t databaseErrors_ = 0;
  Histogram verifySeconds_;
  Histogram databaseSeconds_;
};

}  // namespace board
