/*
 * Starts a company's first pass with a POST to its birth-turn endpoint, turns the company active
 * with a PUT, and follows a running turn by reading its session's event stream. startBirthTurn
 * fills a BirthOutcome whose session and turn ids followBirthTurn then reads, so it has to run
 * first and get ids back. Each step reports progress or failure as a notice. Text that comes from
 * the server is escaped, masked or passed through shownText before it is printed.
 */
#include "birth/first_pass.h"

#include <chrono>
#include <utility>

#include "client/redact.h"
#include "client/shown.h"
#include "json/record.h"
#include "output/output.h"
#include "text/text.h"

namespace birth {

namespace {

// A failure reply's "detail", or the trimmed body when it has none or does
// not decode, with its secrets masked as in every quoted reply.
std::string detailOrBody(std::string_view body) {
  // The reply must decode to a record with a non-empty text "detail". A decode failure, a
  // non-record reply or a detail of the wrong type all fall back to the trimmed body.
  if (json::Decoded d = json::decode(body)) {
    json::RecordReader r;
    std::string detail = r.text(r.record(*d.value), "detail");
    // The reader gathers failures from every read, so ok() is checked once after the reads rather
    // than after each one.
    if (r.ok() && !detail.empty()) return client::redactSecrets(detail);
  }
  return client::redactSecrets(text::trimSpace(body));
}

// A turn's id as a notice shows it: its start, cut once masked.
std::string shortID(const std::string& id) { return text::escapeControls(client::maskedName(id).substr(0, 8)); }

}  // namespace

// Only non-empty fields are set. A skipped start therefore yields just "skipped", a refused one
// just "error", and a started one the ids and status.
json::Value BirthOutcome::toJSON() const {
  json::Value v = json::Value::record();
  // Each pair holds a key and a pointer to its member, so one loop covers all five fields.
  for (auto [key, value] : {std::pair{"session_id", &sessionID}, std::pair{"turn_id", &turnID},
                            std::pair{"status", &status}, std::pair{"skipped", &skipped}, std::pair{"error", &error}})
    if (!value->empty()) v.set(key, *value);
  return v;
}

BirthOutcome startBirthTurn(client::Client& c, const std::string& companyID) {
  // The POST carries no body. A false result means no reply arrived at all, and r.error then holds
  // the reason.
  auto r = c.DoRaw("POST", "/companies/" + companyID + "/birth-turn", nullptr);
  BirthOutcome out;
  // A transport failure leaves every id empty and keeps only the error.
  if (!r) {
    output::PrintNotice("warning: could not start the first pass: " + text::escapeControls(r.error) + "\n");
    out.error = r.error;
    return out;
  }
  // Any status outside 200 to 299 is a refusal. The server's detail, or else its body, becomes the
  // error.
  if (r.status < 200 || r.status > 299) {
    out.error = detailOrBody(r.body);
    output::PrintNotice("  first pass not started: " + text::escapeControls(out.error) + "\n");
    return out;
  }
  // All fields are read before anything is checked. With d false the reads run on a null record,
  // so the single check below covers a body that does not decode, a non-record reply and any field
  // of the wrong type.
  json::Decoded d = json::decode(r.body);
  json::RecordReader rd;
  const json::Value* reply = d ? rd.record(*d.value) : nullptr;
  std::string skipped = rd.text(reply, "skipped");
  std::string sessionID = rd.text(rd.object(reply, "session"), "id");
  const json::Value* turn = rd.object(reply, "turn");
  std::string turnID = rd.text(turn, "id"), status = rd.text(turn, "status");
  if (!d || !rd.ok()) {
    out.error = "unreadable birth-turn response";
    return out;
  }
  // A non-empty "skipped" takes precedence over any ids: the pass did not run, and the outcome
  // keeps only the reason.
  if (!skipped.empty()) {
    output::PrintNotice("  first pass skipped: " + client::shownText(skipped) + "\n");
    out.skipped = skipped;
    return out;
  }
  out.sessionID = sessionID;
  out.turnID = turnID;
  out.status = status;
  // shortID masks the turn id and keeps its first 8 characters.
  output::PrintNotice("✓ First pass started: the business is reading the repo and writing its constitution (turn " +
                      shortID(out.turnID) + ")\n");
  return out;
}

// The PUT sends source "cli" and status "active". A transport failure or a status outside 2xx both
// return false and leave the company paused.
bool activateCompany(client::Client& c, const std::string& companyID) {
  json::Value body = json::Value::object();
  body.set("source", "cli");
  body.set("status", "active");
  auto r = c.DoRaw("PUT", "/companies/" + companyID, &body);
  if (!r) {
    output::PrintNotice("warning: could not activate the business: " + text::escapeControls(r.error) +
                        " (it stays paused)\n");
    return false;
  }
  if (r.status < 200 || r.status > 299) {
    output::PrintNotice("  not activated (stays paused): " + text::escapeControls(detailOrBody(r.body)) + "\n");
    return false;
  }
  output::PrintNotice(
      "✓ Active: scheduled runs are on (turn them off in Ops on the dashboard, or re-run with --paused)\n");
  return true;
}

// Only these three statuses end a turn. Any other status, including an empty or unknown one, keeps
// the stream going.
bool turnEnded(std::string_view status) {
  return status == "completed" || status == "failed" || status == "interrupted";
}

// Needs outcome.sessionID for the stream path. With an empty turnID, turn events for every turn in
// the session are taken.
void followBirthTurn(client::Client& c, BirthOutcome& outcome) {
  output::PrintNotice("  following the first pass (turn " + shortID(outcome.turnID) +
                      "); Ctrl-C detaches, the turn keeps running\n");
  std::string lastPrinted;
  // A 30-minute duration is passed along with the stream request.
  auto s = c.StreamSSE("/sessions/" + outcome.sessionID + "/stream", std::chrono::minutes(30),
                       [&](std::string_view event, std::string_view data) -> client::EventResult {
                         // Events other than "turn" and data that does not decode are ignored. A
                         // default EventResult neither stops the stream nor reports an error.
                         if (event != "turn") return {};
                         json::Decoded d = json::decode(data);
                         if (!d) return {};
                         json::RecordReader rd;
                         const json::Value* turn = rd.record(*d.value);
                         std::string id = rd.text(turn, "id"), status = rd.text(turn, "status");
                         if (turn == nullptr || !rd.ok()) return {};
                         // Events for other turns in the same session are skipped.
                         if (!outcome.turnID.empty() && id != outcome.turnID) return {};
                         // A status is printed only when it changes, so a run of repeated
                         // "running" events prints once.
                         if (status != lastPrinted) {
                           output::PrintNotice("  first pass: " + client::shownText(status) + "\n");
                           lastPrinted = status;
                         }
                         outcome.status = status;
                         // The stream stops once the status ends the turn, with no handler error.
                         return {turnEnded(status), {}};
                       });
  // A stream failure only prints a warning. outcome.status keeps the last status that was seen.
  if (!s) output::PrintNotice("warning: stopped following the first pass: " + text::escapeControls(s.error()) + "\n");
}

}  // namespace birth
