#pragma once
// Value checks that the URI lexer's rules call once a piece of text has been
// read: octets, ports and the shape of IP addresses.

#include <cstdint>
#include <string_view>

namespace Common {
namespace UriGrammar {

/// One to three decimal digits with a value of at most 255.
bool IsDecOctet(std::string_view digits);

/// Four decimal octets joined by dots: "192.168.0.1".
bool IsIpv4Address(std::string_view text);

/// "[" IPv6 address "]": up to eight groups of one to four hexadecimal
/// digits, at most one "::", optionally ending in a dotted IPv4 address.
bool IsIpv6Literal(std::string_view bracketed);

/// Decimal digits to a port: empty text gives -1 (no port); more than
/// 2^31-1 fails.
bool ParsePort(std::string_view digits, std::int32_t& port);

}  // namespace UriGrammar
}  // namespace Common
