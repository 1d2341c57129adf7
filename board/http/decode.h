// Undoes a request body's Content-Encoding, never past a bound: a small
// compressed body may claim gigabytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace board::http {

enum class Decoded { kOk, kTooLarge, kDamaged, kUnsupported };

// True for the encodings Decode undoes: identity (or none), gzip, deflate, br.
bool KnownEncoding(std::string_view encoding);
// `in` decoded into `out`, at most `limit` bytes of it.
Decoded Decode(std::string_view encoding, std::string_view in, size_t limit, std::string& out);

}  // namespace board::http
