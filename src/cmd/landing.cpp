#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerLanding(cli::Command& root) { (void)root; }

}  // namespace cmd
