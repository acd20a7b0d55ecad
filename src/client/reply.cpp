#include "client/reply.h"

namespace client {

ReplyReader::ReplyReader(std::string_view body) : ReplyReader(body, false) {}

ReplyReader ReplyReader::envelopeOnly(std::string_view body) { return ReplyReader(body, true); }

ReplyReader::ReplyReader(std::string_view body, bool envelopeOnly) {
  json::Decoded d = json::decode(body);
  if (!d) {
    fault(d.error);
    return;
  }
  doc_ = std::move(*d.value);
  if (doc_.isNull()) doc_ = json::Value::object();  // "null" carries no members
  if (!doc_.isObject()) {
    mismatch("reply", "object", doc_);
    return;
  }
  success_ = boolean(&doc_, "success");
  hasResult_ = doc_.find("result") != nullptr;
  if (envelopeOnly) return;
  failure_ = redactSecrets(text(&doc_, "error"));
  result_ = object(&doc_, "result");
}

JSONResult callForRecord(Client& c, std::string_view method, std::string_view path, const json::Value* body,
                         const ReadReply& read) {
  json::Value reply;
  JSONResult r = c.DoJSON(method, path, body, &reply);
  if (!r) return r;
  json::RecordReader reader;
  read(reader, reply);
  if (!reader.ok()) return {r.status, "failed to decode response: " + reader.error()};
  return r;
}

}  // namespace client
