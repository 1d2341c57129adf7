/*
 * Undoes gzip, deflate and brotli request bodies under a size cap, and compresses answers with
 * gzip or brotli. Encoding names pass through one normalising helper before they are compared, so
 * case and blanks don't matter. Decode picks the decoder by name and clears the output first; both
 * decoders then append to it in 16 KiB chunks and test the cap before each append. The functions
 * share no state, and a unique_ptr releases the codec's memory on whichever return is taken.
 */
#include "board/http/decode.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace board::http {

namespace {

// Blanks go wherever they stand, so "gzip ; q=0" becomes "gzip;q=0" and can be matched as plain
// text. The cast to unsigned char matters because tolower is undefined for negative values.
std::string Lower(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\t') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// windowBits: 15 + 32 takes a zlib or a gzip wrapper, -15 raw deflate.
Decoded Inflate(std::string_view in, size_t limit, int windowBits, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) return Decoded::kDamaged;
  // The stream itself lives on the stack; the pointer is there just to run inflateEnd on return,
  // and is set up after inflateInit2 has succeeded.
  std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char chunk[16384];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    const int status = inflate(&z, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - z.avail_out;
    // `out` must come in no longer than `limit`, or this unsigned subtraction would wrap. With a
    // limit of 20000, a first full chunk of 16384 is kept and the next may bring at most 3616.
    // Memory thus stays within the limit plus one chunk.
    if (produced > limit - out.size()) return Decoded::kTooLarge;
    out.append(chunk, produced);
    // Bytes left after the end marker count as damage, so a second gzip member behind the first is
    // refused too.
    if (status == Z_STREAM_END) return z.avail_in == 0 ? Decoded::kOk : Decoded::kDamaged;
    if (status != Z_OK) return Decoded::kDamaged;
    if (z.avail_in == 0 && produced == 0) return Decoded::kDamaged;  // cut short
  }
}

// The whole input is offered at once, so a decoder asking for more input means a truncated body,
// not a reason to wait. The cap works as in Inflate.
Decoded Unbrotli(std::string_view in, size_t limit, std::string& out) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(BrotliDecoderCreateInstance(nullptr, nullptr,
                                                                                                       nullptr),
                                                                           BrotliDecoderDestroyInstance);
  if (!state) return Decoded::kDamaged;
  const uint8_t* next = reinterpret_cast<const uint8_t*>(in.data());
  size_t available = in.size();
  for (;;) {
    uint8_t chunk[16384];
    uint8_t* to = chunk;
    size_t room = sizeof chunk;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available, &next, &room, &to,
                                                                     nullptr);
    const size_t produced = sizeof chunk - room;
    if (produced > limit - out.size()) return Decoded::kTooLarge;
    out.append(reinterpret_cast<char*>(chunk), produced);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return available == 0 ? Decoded::kOk : Decoded::kDamaged;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return Decoded::kDamaged;  // an error, or input that ends too soon
  }
}

}  // namespace

// Keep this list in step with the branches of Decode. A stacked "gzip, br" matches no name and is
// refused.
bool KnownEncoding(std::string_view encoding) {
  const std::string name = Lower(encoding);
  return name.empty() || name == "identity" || name == "gzip" || name == "x-gzip" || name == "deflate" || name == "br";
}

// `in` must not point into `out`, which is cleared before `in` is read. After kTooLarge or
// kDamaged `out` may hold a partial body; use it on kOk alone.
Decoded Decode(std::string_view encoding, std::string_view in, size_t limit, std::string& out) {
  out.clear();
  const std::string name = Lower(encoding);
  if (name.empty() || name == "identity") {
    if (in.size() > limit) return Decoded::kTooLarge;
    out.assign(in);
    return Decoded::kOk;
  }
  if (name == "gzip" || name == "x-gzip") return Inflate(in, limit, 15 + 32, out);
  if (name == "deflate") {
    // The word means the zlib format, yet some clients send it raw.
    const Decoded wrapped = Inflate(in, limit, 15 + 32, out);
    // kTooLarge is final here: the zlib or gzip wrapper was recognised, so a raw attempt makes no
    // sense. Before that second attempt `out` is emptied, as the first may have left bytes that
    // would corrupt the result and eat into the limit.
    if (wrapped != Decoded::kDamaged) return wrapped;
    out.clear();
    return Inflate(in, limit, -15, out);
  }
  if (name == "br") return Unbrotli(in, limit, out);
  return Decoded::kUnsupported;
}

std::string GzipCompressed(std::string_view text, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, deflateEnd);
  // deflateBound gives the worst case for the settings just made, so a single deflate call with
  // Z_FINISH has room to complete; the string is then cut to the bytes written.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  return out;
}

std::string BrotliCompressed(std::string_view text, int quality, const std::atomic<bool>* stop) {
  std::unique_ptr<BrotliEncoderState, void (*)(BrotliEncoderState*)> state(BrotliEncoderCreateInstance(nullptr, nullptr,
                                                                                                       nullptr),
                                                                           BrotliEncoderDestroyInstance);
  if (!state) return {};
  // The window as large as the text needs, up to brotli's 16 MiB.
  uint32_t window = BROTLI_MIN_WINDOW_BITS;
  while (window < BROTLI_MAX_WINDOW_BITS && (size_t{1} << window) - 16 < text.size()) ++window;
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_QUALITY, static_cast<uint32_t>(quality));
  // A text of 100000 bytes gets 17: 2^16 - 16 = 65520 is too short, 2^17 - 16 = 131056 holds it.
  // Parameters have to be set before the first compress call.
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_LGWIN, window);
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_SIZE_HINT,
                            static_cast<uint32_t>(std::min<size_t>(text.size(), 1u << 30)));
  std::string out;
  const uint8_t* next = reinterpret_cast<const uint8_t*>(text.data());
  size_t left = text.size();
  for (;;) {
    if (stop && stop->load()) return {};
    size_t available = std::min<size_t>(left, 65536);
    const size_t offered = available;
    // FINISH goes with the last piece: 150000 bytes are fed as 65536, 65536 and 18928. An empty
    // text finishes at once and still yields a few bytes, so an empty result means failure or a
    // stop.
    const BrotliEncoderOperation operation = available == left ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    uint8_t chunk[16384];
    for (;;) {
      uint8_t* to = chunk;
      size_t room = sizeof chunk;
      if (!BrotliEncoderCompressStream(state.get(), operation, &available, &next, &room, &to, nullptr)) return {};
      out.append(reinterpret_cast<char*>(chunk), sizeof chunk - room);
      // The same operation is repeated until the encoder has taken the piece and handed over its
      // pending output; FINISH must go on until the stream is closed.
      const bool done = operation == BROTLI_OPERATION_FINISH
                            ? BrotliEncoderIsFinished(state.get())
                            : available == 0 && !BrotliEncoderHasMoreOutput(state.get());
      if (done) break;
    }
    left -= offered;
    if (operation == BROTLI_OPERATION_FINISH) return out;
  }
}

bool AcceptsGzip(std::string_view acceptEncoding) {
  const std::string lower = Lower(acceptEncoding);  // without spaces
  for (size_t at = lower.find("gzip"); at != std::string::npos; at = lower.find("gzip", at + 4)) {
    const bool starts = at == 0 || lower[at - 1] == ',';
    const size_t after = at + 4;
    // Skips "gzip" inside a longer name, such as "x-gzip", and searches on.
    if (!starts || (after < lower.size() && lower[after] != ',' && lower[after] != ';')) continue;
    // gzip;q=0 (or 0.0, 0.000) refuses it.
    if (lower.compare(after, 4, ";q=0") == 0) {
      size_t i = after + 4;
      if (i < lower.size() && lower[i] == '.') ++i;
      while (i < lower.size() && lower[i] == '0') ++i;
      // "gzip;q=0.000" runs to the end and is refused; "gzip;q=0.5" stops at the 5 and is
      // accepted.
      if (i == lower.size() || lower[i] == ',') return false;
    }
    return true;
  }
  return false;
}

bool Compressible(std::string_view type, size_t size) {
  if (size < 1024 || size > (size_t{2} << 20)) return false;
  // Prefixes are compared, so "text/html; charset=utf-8" passes; the match is case-sensitive.
  return type.rfind("text/", 0) == 0 || type.rfind("application/json", 0) == 0 ||
         type.rfind("application/manifest+json", 0) == 0 || type.rfind("image/svg+xml", 0) == 0;
}

}  // namespace board::http
