#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerFiles(cli::Command& root) { (void)root; }

}  // namespace cmd
