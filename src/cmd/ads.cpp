#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerAds(cli::Command& root) { (void)root; }

}  // namespace cmd
