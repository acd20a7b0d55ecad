#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

void registerSkills(cli::Command& root) { (void)root; }

void installSkillsOnce(cli::Command& c) { (void)c; }

}  // namespace cmd
