#pragma once
// Whether a local browser can be used, and the system's URL opener.
#include <string_view>

#include "util/result.h"

namespace login {

/// False on a remote session (SSH variables set), unless
/// BRIXVALE_SUPPRESS_BROWSER asks for the browser flow without a browser.
bool browserAvailable();
/// True for an absolute http or https URL with a host and no blank or
/// control character: the only kind handed to the URL opener.
bool openableURL(std::string_view url);
/// Starts the system's URL opener, found in the absolute entries of PATH
/// (util::lookPath), on the URL without waiting for it; does nothing under
/// BRIXVALE_SUPPRESS_BROWSER.
util::Status openBrowser(std::string_view url);

}  // namespace login
