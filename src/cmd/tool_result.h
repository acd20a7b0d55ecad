#pragma once
// What a command does with a tool's reply once it reads the result itself:
// ends the run on a malformed or failed reply, or (web fetch, files get,
// history pull) passes a failed reply through unchanged. The reading is
// client::ReplyReader's (client/reply.h), which neither prints nor exits;
// ending the run is the commands' own business, so it stays here.
#include <string>
#include <string_view>

#include "client/reply.h"

namespace cmd {

/// Ends the run when the reply is malformed ("failed to parse backend
/// response: ...") or reports failure (its "error", else `fallback`).
/// Call it after reading the result's members, so their types count too.
void requireSucceededOrExit(const client::ReplyReader& reply, std::string_view fallback);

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
using RecordRead = void (*)(client::ReplyReader&, const json::Value* result, T&);

/// The fault of a reply that reports success, before its record is read.
std::string envelopeFault(const client::ReplyReader& reply);

template <class T>
DecodedReply<T> decodeEnvelope(std::string_view body, RecordRead<T> read) {
  DecodedReply<T> d;
  client::ReplyReader reply = client::ReplyReader::envelopeOnly(body);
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
