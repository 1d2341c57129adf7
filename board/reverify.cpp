#include "board/reverify.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "board/core/cp437.h"

namespace board {

namespace {

// What one stored replay's run says of its entries: those it no longer
// signs with their name and score.
std::vector<Differing> Check(const StoredReplay& stored, const VerifyConfig& config) {
  std::vector<Differing> found;
  Replay replay;
  std::string error;
  if (!ParseReplay(stored.body, replay, error)) {
    for (const StoredEntry& entry : stored.entries) found.push_back({entry, "the replay is refused: " + error});
    return found;
  }
  const Verification verification = Verify(config, replay);
  std::vector<TableEntry> signedNow = verification.entries;
  for (const StoredEntry& entry : stored.entries) {
    // Each entry takes one of the run's entries of its name and score.
    const auto match = std::find_if(signedNow.begin(), signedNow.end(), [&](const TableEntry& e) {
      return cp437::ToUtf8(e.name) == entry.name && e.score == entry.score;
    });
    if (match != signedNow.end()) {
      signedNow.erase(match);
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
      for (const TableEntry& e : verification.entries) now += " '" + cp437::ToUtf8(e.name) + "' " + std::to_string(e.score);
    }
    found.push_back({entry, now, fault});
  }
  return found;
}

}  // namespace

std::vector<Differing> Reverify(Store& store, const VerifyConfig& config, int workers,
                                const std::function<void(int64_t, int64_t)>& progress) {
  // The replays in id order, `workers` of them in memory and played at a
  // time: a world's table need not fit in memory.
  const int64_t total = store.CountEntries();
  const size_t batchSize = static_cast<size_t>(std::max(1, workers));
  std::vector<Differing> differing;
  std::vector<StoredReplay> batch;
  int64_t done = 0;
  if (progress) progress(done, total);
  auto play = [&] {
    std::vector<std::vector<Differing>> found(batch.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < batch.size(); ++i)
      threads.emplace_back([&, i] { found[i] = Check(batch[i], config); });
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < batch.size(); ++i) {
      differing.insert(differing.end(), found[i].begin(), found[i].end());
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
  // The walk leaves ranks out; those listed get theirs of now.
  for (Differing& d : differing)
    if (const std::optional<StoredEntry> now = store.FindEntry(d.entry.id)) d.entry.rank = now->rank;
  std::sort(differing.begin(), differing.end(), [](const auto& a, const auto& b) { return a.entry.id < b.entry.id; });
  return differing;
}

}  // namespace board
