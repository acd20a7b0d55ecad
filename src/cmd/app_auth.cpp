#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerAppAuth(cli::Command& root) { (void)root; }

}  // namespace cmd
