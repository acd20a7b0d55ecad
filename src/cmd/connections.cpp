#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerConnections(cli::Command& root) { (void)root; }

}  // namespace cmd
