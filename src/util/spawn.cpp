#include "util/spawn.h"

namespace util {

int spawn(pid_t* pid, const char* program, posix_spawn_file_actions_t* actions, char* const argv[],
          char* const envp[], SpawnOptions opt) {
  short flags = opt.ownSession ? POSIX_SPAWN_SETSID : 0;
#ifdef __APPLE__
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;  // keeps only what the actions name
  for (int fd = 0; fd <= 2; fd++)
    if (int rc = posix_spawn_file_actions_addinherit_np(actions, fd); rc != 0) return rc;
#else
  if (int rc = posix_spawn_file_actions_addclosefrom_np(actions, 3); rc != 0) return rc;
#endif
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) return rc;
  int rc = posix_spawnattr_setflags(&attr, flags);
  if (rc == 0)
    rc = opt.searchPath ? posix_spawnp(pid, program, actions, &attr, argv, envp)
                        : posix_spawn(pid, program, actions, &attr, argv, envp);
  posix_spawnattr_destroy(&attr);
  return rc;
}

}  // namespace util
