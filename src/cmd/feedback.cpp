#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerFeedback(cli::Command& root) { (void)root; }

}  // namespace cmd
