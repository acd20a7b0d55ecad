#pragma once
// Secrets out of what the client prints: every debug line and every reply
// quoted in an error goes through redactSecrets.
#include <string>
#include <string_view>

#include "json/json.h"

namespace client {

/// Whether a member name names a secret: lower-cased, with "-" read as
/// "_", it contains token, secret, password, passwd, api_key, apikey,
/// authorization, private_key, connection_string or credential, or it is
/// one of the login flow's code, code_verifier, device_code, key_hash.
bool isSecretName(std::string_view name);

/// The text with its secrets masked, JSON or not (a reply may be plain
/// text, HTML, or cut short). The value of a secret member, whatever its
/// type, becomes "<redacted>" in quotes, at any depth; so does the "value"
/// of an object whose "key" or "name" is a secret name, and a secret member
/// inside JSON held in a text. Everywhere, token-shaped values keep only
/// their kind prefix, Bearer and Basic credentials and the password of a
/// URL become <redacted>. Everything else is kept byte for byte.
std::string redactSecrets(std::string_view text);

/// A tool call's arguments as logged, before redactSecrets: encoded file
/// data and texts over 256 bytes are replaced by their length, in lists
/// too; nested objects are left alone.
std::string redactBody(const json::Value& args);

}  // namespace client
