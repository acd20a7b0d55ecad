#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerDatabase(cli::Command& root) { (void)root; }

}  // namespace cmd
