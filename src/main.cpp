#include <unistd.h>

#include <cstdio>

#include "cmd/cmd.h"

int main(int argc, char** argv) {
  int status = cmd::Execute(argc, argv);
  // The output is all that is left to finish: the static destructors that
  // exit would run cost more than they tidy.
  std::fflush(nullptr);
  _exit(status);
}
