/*
 * Finds a program in the absolute entries of PATH and starts it with posix_spawn, so the child
 * keeps descriptors 0 to 2 as the caller's file actions leave them and nothing else. spawn adds
 * its own close or inherit actions to the caller's actions object, so they are still on it after
 * the call.
 */
#include "util/spawn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace util {

std::string lookPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  for (std::string_view rest = path; !rest.empty();) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // A trailing colon leaves rest empty, so the empty entry it would name ends the loop instead
    // of being tried.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate(dir);
    // A slash is added only when the entry lacks one, so "/bin/" and "/bin" both give "/bin/ls".
    if (candidate.back() != '/') candidate += '/';
    candidate += program;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

int spawn(pid_t* pid, const char* program, posix_spawn_file_actions_t* actions, char* const argv[], char* const envp[],
          SpawnOptions opt) {
  short flags = opt.ownSession ? POSIX_SPAWN_SETSID : 0;
#ifdef __APPLE__
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;  // keeps only what the actions name
  for (int fd = 0; fd <= 2; fd++)
    if (int rc = posix_spawn_file_actions_addinherit_np(actions, fd); rc != 0) return rc;
#else
  // Every descriptor from 3 up is closed in the child; 0 to 2 follow the caller's actions.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(actions, 3); rc != 0) return rc;
#endif
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) return rc;
  int rc = posix_spawnattr_setflags(&attr, flags);
  // The attribute is destroyed whether or not the spawn ran, and rc holds the first nonzero code.
  if (rc == 0) rc = posix_spawn(pid, program, actions, &attr, argv, envp);
  posix_spawnattr_destroy(&attr);
  return rc;
}

}  // namespace util
