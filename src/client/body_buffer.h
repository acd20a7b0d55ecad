#pragma once
// Room for a reply's body, taken once. Growing a string copies it into a
// larger buffer, which for a large reply briefly takes twice its size.
#include <cstddef>
#include <string>

#include "client/http.h"

namespace http {

/// A body sent as it is gets its announced length (up to `maxBody`) before
/// the first byte. True when the room was taken.
bool reserveKnownLength(Response& resp, size_t maxBody);

/// A body of unknown length (compressed or chunked) that passes 8 MiB gets
/// room for the most it may reach, at once: address space only, as pages
/// are taken when they are written, and the body is never copied again.
/// True when the room was taken.
bool reserveUnknownLength(std::string& body, size_t maxBody);

}  // namespace http
