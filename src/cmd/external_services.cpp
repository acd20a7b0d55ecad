#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerExternalServices(cli::Command& root) { (void)root; }

}  // namespace cmd
