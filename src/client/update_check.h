#pragma once
// The notice of a newer CLI, which the backend names in a reply header.
#include <cstdint>
#include <string_view>

#include "http/http.h"

namespace client {

/// "major.minor.patch", each a decimal number that fits in 63 bits (a sign
/// allowed, "-" only before zero).
bool parseSemver(std::string_view s, uint64_t out[3]);
/// Whether `latest` is a newer version than `current`; never when disabled
/// or either does not parse.
bool shouldWarnOutdated(std::string_view current, std::string_view latest, bool disabled);

/// Announces a newer CLI named by the reply's X-Brixvale-Cli-Latest on
/// standard error, once per process, unless BRIXVALE_NO_UPDATE_CHECK is set.
void noteUpdate(const http::Response& resp);

}  // namespace client
