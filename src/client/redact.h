#pragma once
// Secrets out of what the client prints: every debug line, every reply
// quoted in an error and every backend text shown in an error or a notice
// goes through redactSecrets.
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
/// secrets this run knows (output::AddKnownSecret) become <redacted>
/// however the text escapes them. The value of a secret member, whatever
/// its type, becomes "<redacted>" in quotes, at any depth; so does the
/// "value" of an object whose "key" or "name" is a secret name, and a
/// secret member inside JSON held in a text. Everywhere, after a secret
/// name and its separator (name=value, name: value, the name quoted as a
/// dict or JSON writes it; in a query also key, sig and signature; in query
/// text percent-encoded inside another value, decoded once) the value is
/// masked to its end: it ends only at a blank, ",", ";" or "&" outside the
/// quotes and brackets it opened, at a bracket it did not open, at the end
/// of its line or of the JSON string holding it; what it opens and does not
/// close is masked to the end of its line. A value that is one quoted text
/// keeps its quotes. The whole value of an authorization field, parameters
/// and all, but for the Bearer and Basic scheme names; Bearer and Basic
/// credentials, ending as any value does; the content of a closed element
/// named like a secret (<password>...</password>, HTML's <code> aside);
/// the password of a URL and PEM private keys between their BEGIN and END
/// lines become <redacted>; token-shaped values keep only their kind
/// prefix. The masks are found on the text as written and joined, so no
/// mask hides another secret's name. Everything else is kept byte for byte.
std::string redactSecrets(std::string_view text, output::Ending ending = output::Ending::Whole);

/// A credential without the kind prefix of a token, which masking keeps:
/// the part that is secret.
std::string_view withoutTokenKind(std::string_view credential);

/// A tool call's arguments as logged, before redactSecrets: encoded file
/// data and texts over 256 bytes are replaced by their length, in lists
/// too; nested objects are left alone.
std::string redactBody(const json::Value& args);

}  // namespace client
