// The connection layer's readers of outside input on their own: the client
// behind a trusted proxy, and bodies undone from their Content-Encoding.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "board/http/decode.h"
#include "board/http/forwarded.h"
#include "platform/network/gzip_body.h"

namespace {

using board::http::Decoded;

// Builds the trusted list that ClientAddress takes. A text that does not parse is reported and
// left out, so the helper never dereferences an empty optional and the test runs on.
std::vector<board::http::Cidr> Proxies(std::initializer_list<const char*> texts) {
  std::vector<board::http::Cidr> out;
  for (const char* text : texts) {
    const auto cidr = board::http::ParseCidr(text);
    EXPECT_TRUE(cidr) << text;
    if (cidr) out.push_back(*cidr);
  }
  return out;
}

TEST(BoardForwarded, CidrsAreParsedStrictly) {
  for (const char* good :
       {"127.0.0.1", "10.0.0.0/8", "0.0.0.0/0", "::1", "fd00::/8", "::ffff:10.0.0.0/104", "192.168.1.0/24"})
    EXPECT_TRUE(board::http::ParseCidr(good)) << good;
  for (const char* bad : {"", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "10.1.2.3/8", "::/129", "300.0.0.1",
                          "10.0.0.0/8/8", "10.0.0.0/ 8", "example.com", "10.0.0.0/-1"})
    EXPECT_FALSE(board::http::ParseCidr(bad)) << bad;
  const auto net = board::http::ParseCidr("10.0.0.0/8");
  EXPECT_TRUE(net->Contains(*board::http::ParseAddress("10.255.1.2")));
  // A dual-stack socket reports an IPv4 peer as ::ffff:a.b.c.d, so the mapped form has to match an
  // IPv4 network too.
  EXPECT_TRUE(net->Contains(*board::http::ParseAddress("::ffff:10.1.2.3")));
  EXPECT_FALSE(net->Contains(*board::http::ParseAddress("11.0.0.1")));
}

TEST(BoardForwarded, TheClientIsTheRightMostAddressNotTrusted) {
  const auto proxies = Proxies({"127.0.0.1", "10.0.0.0/8", "fd00::/8"});
  // `peer` is the connection's own address, `header` the forwarded list it sent, `client` the
  // address expected.
  struct Case {
    const char* peer;
    const char* header;
    const char* client;
  } cases[] = {
      {"127.0.0.1", "203.0.113.9", "203.0.113.9"},
      {"127.0.0.1", "198.51.100.1, 203.0.113.9", "203.0.113.9"},  // the left one is the client's own word
      {"127.0.0.1", "203.0.113.9, 10.1.1.1", "203.0.113.9"},      // through two of ours
      {"127.0.0.1", "10.2.2.2, 10.1.1.1", "10.2.2.2"},            // every hop ours: the first
      {"127.0.0.1", "2001:db8::7 , fd00::1", "2001:db8::7"},
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "203.0.113.9, junk", "127.0.0.1"},  // a broken list: the proxy itself
      {"127.0.0.1", "203.0.113.9,,", "127.0.0.1"},
      {"127.0.0.1", "203.0.113.9:443", "127.0.0.1"},
      {"198.51.100.7", "203.0.113.9", "198.51.100.7"},  // not from a trusted proxy: ignored
  };
  for (const Case& c : cases)
    EXPECT_EQ(board::http::ClientAddress(proxies, c.peer, c.header), c.client) << c.peer << " / " << c.header;
  // With no proxies configured, even loopback's header counts for nothing.
  EXPECT_EQ(board::http::ClientAddress({}, "127.0.0.1", "203.0.113.9"), "127.0.0.1");
}

// The sign of `windowBits` picks the wrapping: 15 gives a zlib header and checksum, -15 a bare
// deflate stream, both with a 32 KiB window. The buffer has deflateBound's size, so a single
// deflate call with Z_FINISH can complete the stream.
std::string Zlib(const std::string& text, int windowBits) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // The bound exceeds what was written; uncut, the string would end in zero bytes that are not
  // part of the stream.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Brotli(const std::string& text) {
  // `size` goes in as the buffer's capacity and comes back as the length written, hence the resize
  // after the call.
  size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

TEST(BoardDecode, EachEncodingUndoneWithinItsBound) {
  const std::string text = "# vuro replay 1\n" + std::string(100000, 'x');
  // 9 MiB, one more than the 8 MiB bound passed to Decode below.
  const std::string bomb(size_t{9} << 20, '#');
  const std::string gzip = *board::Gzip(text);
  // Half the stream keeps the gzip header, so decoding starts well and then runs out of input.
  std::string cut = gzip.substr(0, gzip.size() / 2);
  struct Case {
    const char* encoding;
    std::string body;
    Decoded result;
  } cases[] = {
      {"", text, Decoded::kOk},
      {"identity", text, Decoded::kOk},
      {"gzip", gzip, Decoded::kOk},
      {"GZip ", gzip, Decoded::kOk},
      {"deflate", Zlib(text, 15), Decoded::kOk},
      {"deflate", Zlib(text, -15), Decoded::kOk},  // raw, as some clients send it
      {"br", Brotli(text), Decoded::kOk},
      {"gzip", *board::Gzip(bomb), Decoded::kTooLarge},
      {"br", Brotli(bomb), Decoded::kTooLarge},
      {"", bomb, Decoded::kTooLarge},
      {"gzip", cut, Decoded::kDamaged},
      {"gzip", gzip + "trailing", Decoded::kDamaged},
      {"br", "not brotli at all", Decoded::kDamaged},
      {"xz",
       "\xFD"
       "7zXZ",
       Decoded::kUnsupported},
      {"gzip, br", gzip, Decoded::kUnsupported},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so text from an earlier one cannot pass for this one's output.
    std::string out;
    EXPECT_EQ(board::http::Decode(c.encoding, c.body, size_t{8} << 20, out), c.result) << c.encoding;
    if (c.result == Decoded::kOk) {
      EXPECT_EQ(out, text) << c.encoding;
    }
    // Holds for refused bodies too: a failed decode may leave part of its output, but not more
    // than the bound.
    EXPECT_LE(out.size(), size_t{8} << 20);
    // Too large or damaged still counts as a known encoding. The two functions must agree, and a
    // list such as "gzip, br" is unsupported for both.
    EXPECT_EQ(board::http::KnownEncoding(c.encoding), c.result != Decoded::kUnsupported) << c.encoding;
  }
}

TEST(BoardDecode, AnswersGoCompressedOnlyWhereTaken) {
  for (const char* yes : {"gzip", "gzip, deflate, br", "br;q=1.0, GZIP;q=0.5", "deflate,gzip", "x, gzip ; q=1"})
    EXPECT_TRUE(board::http::AcceptsGzip(yes)) << yes;
  // A zero weight is a refusal however it is written, and the name must match as a whole: "gzip2"
  // merely contains it.
  for (const char* no : {"", "identity", "br", "gzip;q=0", "gzip;q=0.000", "x-gzipped", "notgzip", "gzip2"})
    EXPECT_FALSE(board::http::AcceptsGzip(no)) << no;
  const std::string text(5000, 'a');
  std::string back;
  EXPECT_EQ(board::http::Decode("gzip", board::http::GzipCompressed(text), 1 << 20, back), Decoded::kOk);
  EXPECT_EQ(back, text);
  // Type and size both decide: wasm fails at the 5000 bytes that pass for JSON, and plain text
  // fails at 100.
  EXPECT_TRUE(board::http::Compressible("application/json", 5000));
  EXPECT_TRUE(board::http::Compressible("text/plain; charset=utf-8", 5000));
  EXPECT_FALSE(board::http::Compressible("application/wasm", 5000));
  EXPECT_FALSE(board::http::Compressible("text/plain", 100));
}

}  // namespace
