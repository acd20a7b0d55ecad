#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerInfo(cli::Command& root) { (void)root; }

}  // namespace cmd
