// board_names = private: a replay for the board whose starting
// hiscore table (the header's "# file vuro.his" line) names nobody. The
// names of earlier sessions on this machine are the other players'.
#pragma once

#include <string>
#include <string_view>

namespace machine {

// What every name of the starting table becomes.
inline constexpr std::string_view kPrivateName = "ANONYMOUS";

// The replay with each name of its starting table replaced by kPrivateName
// (scores and the file's keys as they were); a replay without a starting
// table, or with one that is not a whole hiscore file, as it is.
std::string WithPrivateNames(const std::string& replay);

}  // namespace machine
