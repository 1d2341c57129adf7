/*
 * Counts what the server does and writes the totals as text for Prometheus to scrape. The
 * recording methods take one mutex and add to a map, a counter or a Histogram. Render takes the
 * same mutex for its whole run, so the recorded values it prints belong to one moment, and adds
 * the gauges its caller passes in. Histogram has no lock and relies on the one in Metrics. Nothing
 * is reset, so totals grow for as long as the object lives.
 */
#include "board/metrics.h"

#include <cstdio>

namespace board {

namespace {

// Six significant digits without trailing zeros, so a bound reads as it was written (0.0005, 2.5,
// 10), while a large sum is rounded: 1234567 becomes 1.23457e+06.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Label values are ours (routes, outcomes), but escaped all the same.
std::string Label(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    // A raw line break would end the sample in the middle of its label, so it becomes a backslash
    // and an n.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

void Head(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

void Histogram::Observe(double value) {
  // Finds the first bound not below the value, so a bound belongs to its own bucket: with 0.05,
  // 0.1 and 0.25, a value of 0.1 goes to index 1. A value above them all ends at bounds_.size(),
  // the extra last bucket.
  size_t i = 0;
  while (i < bounds_.size() && value > bounds_[i]) ++i;
  ++counts_[i];
  sum_ += value;
  ++count_;
}

std::string Histogram::Render(const std::string& name) const {
  std::string out;
  uint64_t cumulative = 0;
  for (size_t i = 0; i < bounds_.size(); ++i) {
    // Buckets are stored apart but printed as running totals, as the format wants: counts of 2, 1
    // and 3 print as 2, 3 and 6. Values above the last bound show only in +Inf, which is the full
    // count.
    cumulative += counts_[i];
    out += name + "_bucket{le=\"" + Number(bounds_[i]) + "\"} " + std::to_string(cumulative) + "\n";
  }
  out += name + "_bucket{le=\"+Inf\"} " + std::to_string(count_) + "\n";
  out += name + "_sum " + Number(sum_) + "\n";
  out += name + "_count " + std::to_string(count_) + "\n";
  return out;
}

Metrics::Metrics()
    : verifySeconds_({0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60}),
      databaseSeconds_({0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 1, 5}) {}

void Metrics::Request(const std::string& route, const std::string& method, int status) {
  std::lock_guard lock(mutex_);
  ++requests_[{route, method, status}];
}

void Metrics::Verification(const std::string& outcome, double seconds) {
  std::lock_guard lock(mutex_);
  ++verifications_[outcome];
  verifySeconds_.Observe(seconds);
}

void Metrics::Database(double seconds, bool failed) {
  std::lock_guard lock(mutex_);
  // A failed call is timed too, so the histogram's count covers failures as well as successes.
  databaseSeconds_.Observe(seconds);
  if (failed) ++databaseErrors_;
}

void Metrics::RefusedConnection(const std::string& why) {
  std::lock_guard lock(mutex_);
  ++refused_[why];
}

void Metrics::RateLimited(const std::string& kind) {
  std::lock_guard lock(mutex_);
  ++limited_[kind];
}

std::string Metrics::Render(const Gauges& gauges) {
  std::lock_guard lock(mutex_);
  std::string out;
  Head(out, "vuro_board_requests_total", "counter", "Requests answered, by route, method and status.");
  for (const auto& [key, count] : requests_) {
    const auto& [route, method, status] = key;
    out += "vuro_board_requests_total{route=\"" + Label(route) + "\",method=\"" + Label(method) + "\",status=\"" +
           std::to_string(status) + "\"} " + std::to_string(count) + "\n";
  }
  Head(out, "vuro_board_verifications_total", "counter", "Verifications run, by outcome.");
  for (const auto& [outcome, count] : verifications_)
    out += "vuro_board_verifications_total{outcome=\"" + Label(outcome) + "\"} " + std::to_string(count) + "\n";
  Head(out, "vuro_board_verification_seconds", "histogram", "Wall time of a verification.");
  out += verifySeconds_.Render("vuro_board_verification_seconds");
  Head(out, "vuro_board_verifications_in_flight", "gauge", "Submissions waiting for a verifier or being verified.");
  out += "vuro_board_verifications_in_flight " + std::to_string(gauges.verificationsInFlight) + "\n";
  // Without an answer from the database the whole family is left out, so -1 is not published as a
  // number of entries.
  if (gauges.entries >= 0) {
    Head(out, "vuro_board_entries", "gauge", "Entries on the table.");
    out += "vuro_board_entries " + std::to_string(gauges.entries) + "\n";
  }
  Head(out, "vuro_board_database_errors_total", "counter", "Database calls that failed.");
  out += "vuro_board_database_errors_total " + std::to_string(databaseErrors_) + "\n";
  Head(out, "vuro_board_database_seconds", "histogram", "Time of a database call.");
  out += databaseSeconds_.Render("vuro_board_database_seconds");
  Head(out, "vuro_board_connections", "gauge", "Connections open.");
  out += "vuro_board_connections " + std::to_string(gauges.connections) + "\n";
  Head(out, "vuro_board_connections_refused_total", "counter", "Connections closed at once, by the limit met.");
  for (const auto& [why, count] : refused_)
    out += "vuro_board_connections_refused_total{limit=\"" + Label(why) + "\"} " + std::to_string(count) + "\n";
  Head(out, "vuro_board_rate_limited_total", "counter", "Requests answered 429 by the rate limit, by kind.");
  for (const auto& [kind, count] : limited_)
    out += "vuro_board_rate_limited_total{kind=\"" + Label(kind) + "\"} " + std::to_string(count) + "\n";
  return out;
}

}  // namespace board
