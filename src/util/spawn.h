#pragma once
// Starting another program: nothing of ours goes with it but its three
// standard descriptors.
#include <spawn.h>
#include <sys/types.h>

namespace util {

struct SpawnOptions {
  bool searchPath = false;  // look the program up on PATH
  bool ownSession = false;  // a session (and process group) of its own: Ctrl-C at our terminal passes it by
};

/// posix_spawn of `program` with the caller's `actions` for descriptors 0-2;
/// every other descriptor is closed in the child, since not all of ours are
/// close-on-exec (libcurl's sockets are not). Returns 0 or an errno value.
int spawn(pid_t* pid, const char* program, posix_spawn_file_actions_t* actions, char* const argv[],
          char* const envp[], SpawnOptions opt = {});

}  // namespace util
