#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerTasks(cli::Command& root) { (void)root; }

}  // namespace cmd
