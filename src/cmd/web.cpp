#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerWeb(cli::Command& root) { (void)root; }

}  // namespace cmd
