#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerProducts(cli::Command& root) { (void)root; }

}  // namespace cmd
