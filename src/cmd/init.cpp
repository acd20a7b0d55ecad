#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerInit(cli::Command& root) { (void)root; }

}  // namespace cmd
