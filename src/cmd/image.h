#pragma once
// Helpers of the commands that write files from tool results (images,
// logos, landing pages).
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "util/result.h"

namespace cmd {

/// Re-encodes a PNG as a baseline JPEG. A quality outside 1..100 becomes 80.
/// The samples are taken as stored, with no gamma conversion; 16-bit ones
/// keep their high byte. Transparent pixels are composited onto black.
/// Errors begin "decode png: " or "encode jpeg: ".
util::Result<std::string> pngToJPEG(std::string_view png, int64_t quality);

/// Largest image pngToJPEG accepts, checked before any pixel is allocated.
inline constexpr uint32_t kMaxImageSide = 16384;
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 25;

/// The extension of the path's last element, from its last "." on ("" when
/// it has none).
std::string_view extensionOf(std::string_view path);

/// "png", "jpeg" or "webp" from the extension of the path's last element
/// (any letter case), else "".
std::string formatFromExt(std::string_view path);

/// The --prompt flag as given, else standard input trimmed.
std::string promptFlagOrStdin(cli::Command& c);

/// Decodes standard Base64 and writes it with writeFileAtomic. A decoding
/// failure reads `decodeFailure` followed by the decoder's text. Returns an
/// error text, or "" on success.
std::string writeBase64File(const std::string& path, std::string_view b64, std::string_view decodeFailure);

/// A large base64 member of a reply's "result", decoded straight from the
/// body's bytes: when the member is a non-empty string literal that decodes
/// as it stands (no escapes), its decoded bytes, and the literal is emptied
/// in `body` so that reading the rest of the reply never copies it. Nothing
/// otherwise (absent, another type, escapes, bad base64, an invalid body):
/// the reply is then read as it is, with the same messages.
std::optional<std::string> takeBase64Member(std::string& body, std::string_view key);

/// The file's status, links followed; errors read "stat <path>: <cause>".
util::Result<struct stat> lookUp(const std::string& path);

}  // namespace cmd
