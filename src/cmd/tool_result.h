#pragma once
// Replies of the tools whose result a command decodes itself and whose
// failed replies pass through unchanged: web fetch, files get, history pull.
#include <string>
#include <string_view>

#include "cmd/reply.h"

namespace cmd {

/// A decoded reply: the record; or, when "success" is false or absent, the
/// reply itself to pass through; or "failed to parse backend response: "
/// and the fault (not a JSON object with a boolean "success", no "result",
/// a member of the wrong type).
template <class T>
struct DecodedReply {
  T record{};
  std::string_view passThrough;
  std::string error;
};

/// Reads a record from the result object (null for an empty record).
template <class T>
using RecordRead = void (*)(ReplyReader&, const json::Value* result, T&);

/// The fault of a reply that reports success, before its record is read.
std::string envelopeFault(const ReplyReader& reply);

template <class T>
DecodedReply<T> decodeEnvelope(std::string_view body, RecordRead<T> read) {
  DecodedReply<T> d;
  ReplyReader reply = ReplyReader::envelopeOnly(body);
  if (reply.error().empty() && !reply.success()) {
    d.passThrough = body;
    return d;
  }
  d.error = envelopeFault(reply);
  if (!d.error.empty()) return d;
  read(reply, reply.readResult(), d.record);
  d.error = envelopeFault(reply);
  return d;
}

/// Ends the run when the reply did not decode (the error) or reports
/// failure (the reply unchanged on standard output, status 1).
void exitUnlessDecoded(std::string_view passThrough, const std::string& error);

template <class T>
T recordOrExit(DecodedReply<T> d) {
  exitUnlessDecoded(d.passThrough, d.error);
  return std::move(d.record);
}

}  // namespace cmd
