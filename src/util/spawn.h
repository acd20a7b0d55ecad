#pragma once
// Starting another program: its path found in the absolute entries of PATH,
// and nothing of ours going with it but its three standard descriptors.
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace util {

/// The path of an executable regular file named `program` in the absolute
/// entries of PATH, in their order; "" when there is none. Empty and
/// relative entries are passed over: they would run whatever the current
/// folder (a project checked out from anywhere) holds.
std::string lookPath(std::string_view program);

struct SpawnOptions {
  bool ownSession = false;  // a session (and process group) of its own: Ctrl-C at our terminal passes it by
};

/// posix_spawn of `program` (a path) with the caller's `actions` for
/// descriptors 0-2; every other descriptor is closed in the child, since not
/// all of ours are close-on-exec (libcurl's sockets are not). Returns 0 or
/// an errno value.
int spawn(pid_t* pid, const char* program, posix_spawn_file_actions_t* actions, char* const argv[], char* const envp[],
          SpawnOptions opt = {});

}  // namespace util
