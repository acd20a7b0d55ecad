#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerLogin(cli::Command& root) { (void)root; }

}  // namespace cmd
