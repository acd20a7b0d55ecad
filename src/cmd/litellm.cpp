#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerLitellm(cli::Command& root) { (void)root; }

}  // namespace cmd
