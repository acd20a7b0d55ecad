#pragma once
// Secrets out of what the client prints: every debug line, every reply
// quoted in an error and every backend text shown in an error or a notice
// goes through redactSecrets, which reads the text through all its views
// and writes it once.
#include <string>
#include <string_view>

#include "json/json.h"
#include "output/output.h"

namespace client {

/// Whether a name names a secret: lower-cased and without "-", "_" and so
/// letter-case boundaries (apiKey, API_KEY and api-key read as apikey), it
/// contains token, secret, password, passwd, apikey, authorization,
/// privatekey, connectionstring or credential, or it is one of the login
/// flow's code, codeverifier, devicecode, keyhash.
bool isSecretName(std::string_view name);

/// The text with its secrets masked, JSON or not (a reply may be plain
/// text, HTML, or cut short); text cut for display is masked first, and a
/// text cut before masking is masked as cut (output::Ending::CutShort). The
/// text is read as a tree of views (views.h): as written, and the decoded
/// content of each JSON string, percent-encoded run and stretch of HTML
/// entities in it. Every rule reads every view as it stands: the secrets
/// this run knows (output::AddKnownSecret), by value however the text
/// escapes them; secret JSON members (members.h); the values after secret
/// names and the credentials after scheme words (named_value.h), to where
/// value_end.h ends them; private keys, elements named like a secret,
/// token-shaped values (which keep their kind prefix) and the passwords of
/// addresses (text_shapes.h). The spans found are mapped back to the text
/// as written, joined, and the text written once; everything else is kept
/// byte for byte.
std::string redactSecrets(std::string_view text, output::Ending ending = output::Ending::Whole);

/// A credential without the kind prefix of a token, which masking keeps:
/// the part that is secret.
std::string_view withoutTokenKind(std::string_view credential);

/// A tool call's arguments as logged, before redactSecrets: encoded file
/// data and texts over 256 bytes are replaced by their length, in lists
/// too; nested objects are left alone.
std::string redactBody(const json::Value& args);

}  // namespace client
