// The floor for start-up time: a C++ program that prints one line, built
// with the same compiler, flags and static libstdc++ as brixvale.
#include <cstdio>

int main() { return std::fputs("hello\n", stdout) < 0; }
