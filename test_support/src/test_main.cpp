// The main of every test program: a child mode when asked for one, the
// program's tests otherwise.
#include <gtest/gtest.h>

#include "tl2/test_support.h"

int main(int argc, char** argv) {
    int exitCode = 0;
    if (tl2::test::runRequestedChildMode(argc, argv, &exitCode)) return exitCode;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
