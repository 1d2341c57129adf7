/* Sets two nanosecond durations: 10 microseconds and 250 milliseconds. */
constexpr int64_t kPollNs = 10000;
constexpr int64_t kAimingGoneNs = 250000000;
