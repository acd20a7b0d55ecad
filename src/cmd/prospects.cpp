#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerProspects(cli::Command& root) { (void)root; }

}  // namespace cmd
