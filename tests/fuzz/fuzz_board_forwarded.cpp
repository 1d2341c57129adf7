// The trusted proxies' CIDR (a command line's) and the X-Forwarded-For of a
// request: the first line of the input is a CIDR, the rest the header.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "board/http/forwarded.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view cidrText = input.substr(0, newline);
  const std::string_view header = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  std::vector<board::http::Cidr> proxies;
  if (const auto cidr = board::http::ParseCidr(cidrText)) {
    if (cidr->bits < 0 || cidr->bits > 128 || !cidr->Contains(cidr->network)) std::abort();
    proxies.push_back(*cidr);
  }
  const std::string peer = "127.0.0.1";
  const std::string client = board::http::ClientAddress(proxies, peer, header);
  // The answer is the peer or an address the header held, never anything else.
  if (client != peer && (!board::http::ParseAddress(client) || header.find(client) == std::string_view::npos))
    std::abort();
  return 0;
}
