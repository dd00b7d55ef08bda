// tl2arc's entry point: the tool on the process's standard streams.
#include <cstdio>
#include <iostream>

#include "tool.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // Entries go through "-" byte for byte, with no line ends translated.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const tl2arc::Console console{std::cout, std::cerr, isatty(fileno(stderr)) != 0,
                                  isatty(fileno(stdout)) != 0, &std::cin};
    return tl2arc::runTool(argc, argv, console);
}
