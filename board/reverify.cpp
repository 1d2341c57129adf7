#include "board/reverify.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "board/core/cp437.h"

namespace board {

namespace {

// A moment and picture the run made for an entry stored without them.
struct Fill {
  int64_t entryId = 0;
  SignedShot shot;
};

struct Checked {
  std::vector<Differing> differing;
  std::vector<Fill> fills;
};

// What one stored replay's run says of its entries: those it no longer
// signs with their name and score, and what those it does sign lack.
Checked Check(const StoredReplay& stored, const VerifyConfig& config) {
  Checked found;
  Replay replay;
  std::string error;
  if (!ParseReplay(stored.body, replay, error)) {
    for (const StoredEntry& entry : stored.entries)
      found.differing.push_back({entry, "the replay is refused: " + error});
    return found;
  }
  const Verification verification = Verify(config, replay);
  std::vector<bool> taken(verification.entries.size(), false);
  for (const StoredEntry& entry : stored.entries) {
    // Each entry takes one of the run's entries of its name and score.
    size_t match = 0;
    while (match < verification.entries.size() &&
           (taken[match] || cp437::ToUtf8(verification.entries[match].name) != entry.name ||
            verification.entries[match].score != entry.score))
      ++match;
    if (match < verification.entries.size()) {
      taken[match] = true;
      // The shots are the entries' own, in the same order.
      const std::optional<SignedShot>& shot = match < verification.shots.size() ? verification.shots[match]
                                                                                : std::optional<SignedShot>();
      if (shot && (!entry.signedNs || (!entry.picture && !shot->png.empty()))) found.fills.push_back({entry.id, *shot});
      continue;
    }
    std::string now;
    const bool fault = StatusOf(verification) == 503;
    if (fault) {
      now = "could not be replayed here: " + verification.reason;
    } else if (verification.outcome != Verification::Outcome::kSigned) {
      now = "it does not sign now: " + verification.reason;
    } else {
      now = "the replay now signs";
      for (const TableEntry& e : verification.entries)
        now += " '" + cp437::ToUtf8(e.name) + "' " + std::to_string(e.score);
    }
    found.differing.push_back({entry, now, fault});
  }
  return found;
}

}  // namespace

ReverifyReport Reverify(Store& store, const VerifyConfig& config, int workers, bool fill,
                        const std::function<void(int64_t, int64_t)>& progress) {
  // The replays in id order, `workers` of them in memory and played at a
  // time: a world's table need not fit in memory.
  const int64_t total = store.CountEntries();
  const size_t batchSize = static_cast<size_t>(std::max(1, workers));
  ReverifyReport report;
  std::vector<StoredReplay> batch;
  std::vector<int64_t> lacking;  // 8 bytes an entry of an old table
  int64_t done = 0;
  if (progress) progress(done, total);
  auto play = [&] {
    std::vector<Checked> found(batch.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < batch.size(); ++i) threads.emplace_back([&, i] { found[i] = Check(batch[i], config); });
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < batch.size(); ++i) {
      report.differing.insert(report.differing.end(), found[i].differing.begin(), found[i].differing.end());
      // One entry may be in the answers of two replays of its session
      // (one a prefix of the other): the second finds it filled, and it
      // is counted once.
      for (const Fill& f : found[i].fills) {
        lacking.push_back(f.entryId);
        if (fill && store.FillSignature(f.entryId, f.shot.ns, f.shot.png)) ++report.filled;
      }
      done += static_cast<int64_t>(batch[i].entries.size());
    }
    batch.clear();
    if (progress) progress(done, std::max(total, done));
  };
  store.ForEachReplay([&](const StoredReplay& stored) {
    batch.push_back(stored);
    if (batch.size() == batchSize) play();
    return true;
  });
  if (!batch.empty()) play();
  std::sort(lacking.begin(), lacking.end());
  report.lacking = std::unique(lacking.begin(), lacking.end()) - lacking.begin();
  // The walk leaves ranks out; those listed get theirs of now.
  for (Differing& d : report.differing)
    if (const std::optional<StoredEntry> now = store.FindEntry(d.entry.id)) d.entry.rank = now->rank;
  std::sort(report.differing.begin(), report.differing.end(),
            [](const auto& a, const auto& b) { return a.entry.id < b.entry.id; });
  return report;
}

}  // namespace board
