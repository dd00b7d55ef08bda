# XXH3 checksums from Debian's libxxhash-dev, used header-only (XXH_INLINE_ALL)
# so that neither build links a library and the installed tl2::archive needs
# nothing more. Only xxhash.h itself is put on the include path: /usr/include
# must not reach the mingw compiler, which would find glibc's headers there.
find_file(TL2_XXHASH_HEADER xxhash.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
set(TL2_XXHASH_INCLUDE ${CMAKE_BINARY_DIR}/xxhash_include)
configure_file(${TL2_XXHASH_HEADER} ${TL2_XXHASH_INCLUDE}/xxhash.h COPYONLY)
add_library(tl2_xxhash INTERFACE)
target_include_directories(tl2_xxhash SYSTEM INTERFACE $<BUILD_INTERFACE:${TL2_XXHASH_INCLUDE}>)
target_compile_definitions(tl2_xxhash INTERFACE XXH_INLINE_ALL)
