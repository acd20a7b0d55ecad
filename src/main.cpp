#include "cmd/cmd.h"

int main(int argc, char** argv) { return cmd::Execute(argc, argv); }
