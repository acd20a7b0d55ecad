#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerPayments(cli::Command& root) { (void)root; }

}  // namespace cmd
