#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerToken(cli::Command& root) { (void)root; }

}  // namespace cmd
