#pragma once
// Base64 (RFC 4648): the standard alphabet padded with "=", and the
// URL-safe alphabet unpadded.
#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

std::string base64Encode(std::string_view data);
/// The URL-safe alphabet ("-" and "_"), without padding.
std::string base64URLEncode(std::string_view data);

/// Decodes padded standard Base64; carriage returns and line feeds are
/// skipped. Errors read "illegal base64 data at input byte N".
Result<std::string> base64Decode(std::string_view in);

}  // namespace util
