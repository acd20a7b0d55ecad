/*
 * Ends the run on a tool reply that failed to parse, lacks a "result" or reports failure, and
 * supplies the fault text that decodeEnvelope checks both before and after it reads a record.
 */
#include "cmd/tool_result.h"

#include "output/output.h"

namespace cmd {

void requireSucceededOrExit(const client::ReplyReader& reply, std::string_view fallback) {
  if (!reply.error().empty()) output::PrintError("failed to parse backend response: " + reply.error());
  // The parse check runs first because PrintError ends the run, so a malformed reply never falls
  // through to its failure text or `fallback`.
  if (!reply.success()) output::PrintError(reply.failure().empty() ? std::string(fallback) : reply.failure());
}

std::string envelopeFault(const client::ReplyReader& reply) {
  constexpr std::string_view kPrefix = "failed to parse backend response: ";
  if (!reply.error().empty()) return std::string(kPrefix) + reply.error();
  if (!reply.hasResult()) return std::string(kPrefix) + "the reply has no \"result\"";
  return {};
}

void exitUnlessDecoded(std::string_view passThrough, const std::string& error) {
  if (!error.empty()) output::PrintError(error);
  // A reply that decoded but reports failure is printed unchanged and the run ends with status 1;
  // an error has already ended the run above.
  if (!passThrough.empty()) {
    output::PrintResult(passThrough);
    output::Exit(1);
  }
}

}  // namespace cmd
