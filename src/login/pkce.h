#pragma once
// The proof key of the browser login (PKCE): a random verifier and its
// S256 challenge.
#include <string>
#include <string_view>

#include "util/result.h"

namespace login {

/// 48 bytes from the system's secure random source, unpadded URL-safe Base64
/// (64 characters); the error is the random source's.
util::Result<std::string> generateVerifier();
/// The S256 challenge of a verifier: unpadded URL-safe Base64 of its SHA-256.
std::string s256Challenge(std::string_view verifier);

}  // namespace login
