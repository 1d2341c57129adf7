// Trusted proxies and the client's address they forward: input from the
// network and the command line alike, so parsed strictly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace board::http {

// An address as 16 bytes: IPv4 as IPv4-mapped IPv6, so 10.0.0.0/8 also
// holds ::ffff:10.1.2.3.
struct Address {
  std::array<uint8_t, 16> bytes{};
  bool operator==(const Address&) const = default;
};
std::optional<Address> ParseAddress(std::string_view text);

struct Cidr {
  Address network;
  int bits = 128;  // of the 16 bytes
  bool Contains(const Address& address) const;
};
// "10.0.0.0/8", "::1", "fd00::/8", "127.0.0.1": nothing for anything else.
std::optional<Cidr> ParseCidr(std::string_view text);

bool Trusted(const std::vector<Cidr>& proxies, std::string_view address);

// The client behind a trusted proxy: walking X-Forwarded-For from the right,
// the first address that is not itself a trusted proxy. `peer` when the
// connection is not from a trusted proxy, or the header is missing or bad.
std::string ClientAddress(const std::vector<Cidr>& proxies, const std::string& peer, std::string_view forwardedFor);

}  // namespace board::http
