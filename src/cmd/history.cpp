#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerHistory(cli::Command& root) { (void)root; }

}  // namespace cmd
