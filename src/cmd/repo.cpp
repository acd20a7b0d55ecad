#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerRepo(cli::Command& root) { (void)root; }

}  // namespace cmd
