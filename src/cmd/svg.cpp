#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerSvg(cli::Command& root) { (void)root; }

}  // namespace cmd
