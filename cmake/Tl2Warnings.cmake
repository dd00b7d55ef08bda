# One set of warnings for every target of the project.
add_library(tl2_warnings INTERFACE)
target_compile_options(tl2_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                              -Wno-sign-conversion)
