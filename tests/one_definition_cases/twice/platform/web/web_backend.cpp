/*
 * Takes kPollNs from machine, but defines kAimingGoneNs itself as 200 kMs.
 */
using machine::kPollNs;
constexpr int64_t kAimingGoneNs = 200 * kMs;
