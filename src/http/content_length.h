#pragma once
// The length a reply announces. Fields that contradict one another leave
// the body's end to whoever reads them, and another reader (a proxy, a
// cache) may cut it elsewhere: such a reply is refused, not guessed at.
#include <cstdint>
#include <optional>

#include "http/http.h"
#include "util/result.h"

namespace http {

/// The length the Content-Length fields announce; none without one. A list
/// of values or a repeated field is one length when every value is the same
/// number ("34, 34"). Values that differ, and a value that is not a run of
/// decimal digits between blanks and tabs ("3 4", "+34", "34,", "34\v") or
/// is above 2^63 - 1, are an error naming them. Values come without their
/// line's end.
util::Result<std::optional<uint64_t>> announcedLength(const Headers& headers);

}  // namespace http
