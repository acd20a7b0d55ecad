#pragma once
// The rules of the URLs requests go to, apart from any transfer: their
// origin, loopback hosts, the bytes sent escaped, and the query kept out of
// messages.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

/// What decides a URL's origin.
struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets
  std::string port;    // the scheme's default when not written
};
/// Nothing when the URL has no "scheme://" or its [IPv6] host is broken.
std::optional<URLParts> splitURL(std::string_view url);
/// The passwords of a URL's user information (scheme://user:password@host,
/// the scheme may be left out as in a proxy variable), none when it has
/// none: as a parser reads it, up to the end of the authority, and, when
/// that differs, as the person wrote it, from the user name's ':' to the
/// last '@' of the whole text. A '/', '?' or '#' left unencoded in it ends
/// the authority early, and the transport then quotes the address whole.
std::vector<std::string> urlPasswords(std::string_view url);
/// Both split, with the same scheme, host and port.
bool sameOrigin(const std::optional<URLParts>& a, const std::optional<URLParts>& b);

/// An IP address as 16 bytes (IPv4 in its IPv4-mapped IPv6 form).
using IPAddress = std::array<unsigned char, 16>;
std::optional<IPAddress> parseIP(std::string_view s);
bool isV4Mapped(const IPAddress& ip);

/// Whether a host (without brackets) is localhost or a loopback address.
bool loopbackName(std::string_view host);

/// Whether the URL's scheme is http or https (in any letter case): the only
/// ones requests and redirects may use.
bool isWebURL(std::string_view url);
/// Whether a URL's host is a loopback address (never proxied).
bool isLoopbackHost(std::string_view url);

/// Characters curl refuses in a URL that a request path may still carry:
/// blanks and bytes outside ASCII after the host are sent percent-encoded.
std::string escapeURL(std::string_view url);

/// Removes a URL's query text from a message, should the transport quote it.
std::string withoutQuery(std::string msg, std::string_view url);

}  // namespace http
