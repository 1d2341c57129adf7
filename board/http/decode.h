// Undoes a request body's Content-Encoding, never past a bound: a small
// compressed body may claim gigabytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace board::http {

enum class Decoded { kOk, kTooLarge, kDamaged, kUnsupported };

// True for the encodings Decode undoes: identity (or none), gzip, deflate, br.
bool KnownEncoding(std::string_view encoding);
// `in` decoded into `out`, at most `limit` bytes of it.
Decoded Decode(std::string_view encoding, std::string_view in, size_t limit, std::string& out);

// The answer's side: `text` gzip-compressed (zlib's level 6 by default:
// answers made for one request; files compressed once take 9).
std::string GzipCompressed(std::string_view text, int level = 6);
// `text` brotli-compressed at `quality` (0 to 11); empty should the encoder
// fail, or `stop` be set meanwhile (looked at every 64 KiB of the text).
std::string BrotliCompressed(std::string_view text, int quality, const std::atomic<bool>* stop = nullptr);
// True when the request's Accept-Encoding takes gzip.
bool AcceptsGzip(std::string_view acceptEncoding);
// Worth compressing: text of the types a browser gains from, 1 KiB to 2 MiB.
bool Compressible(std::string_view contentType, size_t size);

}  // namespace board::http
