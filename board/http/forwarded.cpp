/*
 * Parses addresses and network ranges, and works out which client stands behind a chain of
 * proxies. IPv4 and IPv6 share one 16-byte form, so a single bitwise comparison serves both.
 * ClientAddress checks the peer first, then tests the forwarded hops against the same ranges.
 */
#include "board/http/forwarded.h"

#include <arpa/inet.h>

#include <cstring>

#include "board/http/message.h"
#include "board/query.h"

namespace board::http {

std::optional<Address> ParseAddress(std::string_view text) {
  if (text.empty() || text.size() > 45) return std::nullopt;
  const std::string copy(text);
  Address address;
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    address.bytes[10] = address.bytes[11] = 0xFF;
    std::memcpy(&address.bytes[12], &v4, 4);
    return address;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
    std::memcpy(address.bytes.data(), &v6, 16);
    return address;
  }
  return std::nullopt;
}

// Bit 0 is the top bit of byte 0. `bits` must lie within 0 to 128; 0 matches every address.
bool Cidr::Contains(const Address& address) const {
  for (int bit = 0; bit < bits; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((address.bytes[bit / 8] & mask) != (network.bytes[bit / 8] & mask)) return false;
  }
  return true;
}

std::optional<Cidr> ParseCidr(std::string_view text) {
  const size_t slash = text.find('/');
  const std::optional<Address> address = ParseAddress(text.substr(0, slash));
  if (!address) return std::nullopt;
  const bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
  // Without a slash 128 stays, so one address matches. An IPv4 prefix is shifted past the 96
  // mapped bits: /8 becomes 104.
  Cidr cidr{*address, 128};
  if (slash != std::string_view::npos) {
    int64_t bits = 0;
    if (!ParseCount(text.substr(slash + 1), v4 ? 32 : 128, bits)) return std::nullopt;
    cidr.bits = static_cast<int>(v4 ? bits + 96 : bits);
  }
  // Host bits set in the network ("10.1.2.3/8") are a typing slip: refused.
  for (int bit = cidr.bits; bit < 128; ++bit)
    if (cidr.network.bytes[bit / 8] & (0x80 >> (bit % 8))) return std::nullopt;
  return cidr;
}

bool Trusted(const std::vector<Cidr>& proxies, std::string_view address) {
  if (proxies.empty()) return false;
  const std::optional<Address> parsed = ParseAddress(address);
  if (!parsed) return false;
  for (const Cidr& cidr : proxies)
    if (cidr.Contains(*parsed)) return true;
  return false;
}

std::string ClientAddress(const std::vector<Cidr>& proxies, const std::string& peer, std::string_view forwardedFor) {
  if (forwardedFor.empty() || !Trusted(proxies, peer)) return peer;
  std::string_view rest = forwardedFor;
  std::string_view leftmost;
  while (!rest.empty()) {
    const size_t comma = rest.rfind(',');
    const std::string_view item = TrimWhitespace(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    const std::optional<Address> address = ParseAddress(item);
    if (!address) return peer;  // a forged or broken list: the proxy itself
    bool trusted = false;
    for (const Cidr& cidr : proxies) trusted = trusted || cidr.Contains(*address);
    if (!trusted) return std::string(item);
    leftmost = item;
  }
  // Every hop a trusted proxy: the first of them is the client.
  return leftmost.empty() ? peer : std::string(leftmost);
}

}  // namespace board::http
