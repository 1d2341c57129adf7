// What a request says it takes back: the content codings of its
// Accept-Encoding and the entity tags of its If-None-Match. Parsers of a
// client's headers: anything malformed refuses rather than guesses.
#pragma once

#include <string_view>

namespace board::http {

// The weight (qvalue in thousandths, 0 to 1000) a request gives each coding
// the answers can have. A coding not named, and not covered by "*", is 0.
// identity not named (nor by "*") is 1: taken, but after any named coding.
struct Weights {
  int identity = 1, gzip = 0, br = 0;
};
Weights AcceptedCodings(std::string_view acceptEncoding);

// True when If-None-Match holds `etag` (a quoted tag, as sent in ETag) by
// the weak comparison the header asks for, or is "*". Empty: no header.
bool TagMatches(std::string_view ifNoneMatch, std::string_view etag);

}  // namespace board::http
