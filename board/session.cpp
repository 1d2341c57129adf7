/*
 * Names sessions by hash and works out what a run of new entries changes in the table, without
 * touching the store itself. ClaimStored gives one id for each entry, 0 for a new one; ScoreCounts
 * and PlayerBest read that list beside the run, index by index, and take entries past its end as
 * new.
 */
#include <openssl/evp.h>

#include <map>
#include <unordered_set>

#include "board/core/hex_digit.h"
#include "board/store.h"

namespace board {

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < length; ++i) AppendHex(out, digest[i]);
  return out;
}

// Hashes only the unbroken '#' lines at the start: of "#a\n#b\nx\n#c" that is "#a\n#b\n".
std::string SessionOf(std::string_view body) {
  size_t end = 0;
  while (end < body.size() && body[end] == '#') {
    const size_t newline = body.find('\n', end);
    end = newline == std::string_view::npos ? body.size() : newline + 1;
  }
  return Sha256Hex(body.substr(0, end));
}

std::vector<int64_t> ClaimStored(const std::vector<NewEntry>& run, const std::vector<StoredEntry>& known) {
  std::vector<int64_t> ids;
  std::unordered_set<int64_t> taken;
  for (const NewEntry& entry : run) {
    int64_t id = 0;
    // The insert is tested last, so only a full match claims an id. Of three equal entries with
    // two stored, the third gets 0.
    for (const StoredEntry& stored : known)
      if (stored.name == entry.name && stored.score == entry.score && taken.insert(stored.id).second) {
        id = stored.id;
        break;
      }
    ids.push_back(id);
  }
  return ids;
}

std::vector<std::pair<int32_t, int64_t>> ScoreCounts(const std::vector<NewEntry>& run,
                                                     const std::vector<int64_t>& claimed) {
  std::map<int32_t, int64_t> counts;
  for (size_t i = 0; i < run.size(); ++i)
    if (i >= claimed.size() || claimed[i] == 0) ++counts[run[i].score];
  return {counts.begin(), counts.end()};
}

BestChange PlayerBest(const std::vector<NewEntry>& run, const std::vector<int64_t>& claimed, bool anonymous,
                      std::optional<int32_t> currentBest) {
  BestChange change;
  change.best.assign(run.size(), false);
  auto isNew = [&](size_t i) { return i >= claimed.size() || claimed[i] == 0; };
  if (anonymous) {
    for (size_t i = 0; i < run.size(); ++i) change.best[i] = isNew(i);
    change.counts = ScoreCounts(run, claimed);
    for (const auto& [score, n] : change.counts) change.added += n;
    return change;
  }
  std::optional<size_t> top;
  // The strict comparison keeps the first of equal scores.
  for (size_t i = 0; i < run.size(); ++i)
    if (isNew(i) && (!top || run[i].score > run[*top].score)) top = i;
  if (!top || (currentBest && run[*top].score <= *currentBest)) return change;
  change.best[*top] = true;
  std::map<int32_t, int64_t> counts;
  ++counts[run[*top].score];
  // A best of 500 beaten by 700 gives -1 at 500 and +1 at 700, with nothing added.
  if (currentBest) {
    --counts[*currentBest];
    change.replaces = true;
  } else {
    change.added = 1;
  }
  change.counts.assign(counts.begin(), counts.end());
  return change;
}

}  // namespace board
