// tl2arc's entry point: the tool on the process's standard streams.
#include <cstdio>
#include <iostream>

#include "tool.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    const tl2arc::Console console{std::cout, std::cerr, isatty(fileno(stderr)) != 0,
                                  isatty(fileno(stdout)) != 0};
    return tl2arc::runTool(argc, argv, console);
}
