/*
 * Passes the command-line arguments to cmd::Execute and hands its result to output::Exit.
 */
#include "cmd/cmd.h"
#include "output/output.h"

int main(int argc, char** argv) { output::Exit(cmd::Execute(argc, argv)); }
