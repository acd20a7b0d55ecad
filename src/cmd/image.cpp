#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerImage(cli::Command& root) { (void)root; }

}  // namespace cmd
