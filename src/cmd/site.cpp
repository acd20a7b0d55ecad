#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerSite(cli::Command& root) { (void)root; }

}  // namespace cmd
