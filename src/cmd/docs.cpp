#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerDocs(cli::Command& root) { (void)root; }

}  // namespace cmd
