#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerFounding(cli::Command& root) { (void)root; }

}  // namespace cmd
