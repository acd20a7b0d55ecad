// Whether a local browser can be used, and the system's URL opener.
#include "login/browser.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "text/text.h"
#include "util/spawn.h"

extern char** environ;

namespace login {

namespace {

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

}  // namespace

bool browserAvailable() {
  if (envSet("BRIXVALE_SUPPRESS_BROWSER")) return true;
  return !envSet("SSH_CONNECTION") && !envSet("SSH_TTY") && !envSet("SSH_CLIENT");
}

bool openableURL(std::string_view url) {
  std::string lowered = text::lower(url.substr(0, 8));
  size_t schemeEnd;
  if (text::startsWith(lowered, "https://")) schemeEnd = 8;
  else if (text::startsWith(lowered, "http://")) schemeEnd = 7;
  else return false;
  if (schemeEnd == url.size() || url[schemeEnd] == '/' || url[schemeEnd] == '?' || url[schemeEnd] == '#')
    return false;  // no host
  for (unsigned char c : url)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

util::Status openBrowser(std::string_view url) {
  if (envSet("BRIXVALE_SUPPRESS_BROWSER")) return {};
  if (!openableURL(url)) return util::Error{"not an http or https URL: " + text::quote(url)};

  // Found as git is: never in an empty or relative entry of PATH.
  std::string opener = util::lookPath(kOpener);
  if (opener.empty()) return util::Error{std::string("exec: ") + kOpener + ": not found on PATH"};

  // The opener gets the URL as its only argument (no shell) and nothing of
  // our terminal: its chatter must not mix with our output. The browser it
  // may start is the user's, so it lives in a session of its own, where the
  // Ctrl-C that ends this login does not reach it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  std::string arg(url);
  char* argv[] = {const_cast<char*>(kOpener), arg.data(), nullptr};
  pid_t pid = -1;
  int rc = util::spawn(&pid, opener.c_str(), &actions, argv, environ, {.ownSession = true});
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return util::Error{std::string("exec: ") + kOpener + ": " + std::strerror(rc)};

  // Not waited for, only reaped whenever it ends.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace login
