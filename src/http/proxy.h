#pragma once
// Which proxy a request goes through, from the environment: HTTPS_PROXY or
// HTTP_PROXY by the URL's scheme (upper case first), never for loopback,
// and not for what NO_PROXY names.
#include <string>
#include <string_view>
#include <vector>

namespace http {

/// The proxy to use for a URL given the environment, "" for none.
std::string proxyFor(std::string_view url);

/// The passwords in the addresses of every proxy variable (HTTPS_PROXY,
/// HTTP_PROXY and ALL_PROXY, in either case), whatever their scheme and
/// whether used or not, as read and as written (urlPasswords).
std::vector<std::string> proxyPasswords();

}  // namespace http
