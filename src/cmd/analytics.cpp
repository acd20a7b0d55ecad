#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerAnalytics(cli::Command& root) { (void)root; }

}  // namespace cmd
