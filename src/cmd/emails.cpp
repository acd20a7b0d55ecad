#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerEmails(cli::Command& root) { (void)root; }

}  // namespace cmd
