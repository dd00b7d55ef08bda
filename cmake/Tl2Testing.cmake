# GoogleTest comes from Debian's packages: the native builds link the installed
# libraries, the Windows build compiles the sources under /usr/src/googletest.
# Every test program is one CTest test; its GoogleTest results land as XML in
# test-results/, where scripts/test counts them.
include(CTest)

if(BUILD_TESTING)
    if(CMAKE_CROSSCOMPILING)
        set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
        # GoogleTest's own build defines the GTest:: names since 1.11.
        foreach(lib gtest gtest_main gmock)
            if(NOT TARGET GTest::${lib})
                add_library(GTest::${lib} ALIAS ${lib})
            endif()
        endforeach()
    else()
        find_package(GTest REQUIRED)
    endif()
endif()

set(TL2_TEST_RESULTS_DIR ${CMAKE_BINARY_DIR}/test-results)
file(MAKE_DIRECTORY ${TL2_TEST_RESULTS_DIR})

# tl2_add_gtest(NAME source... LIBS lib...): a GoogleTest program run as one test.
# Its main (test_support) can also start it as a child process in a helper mode.
function(tl2_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tl2_test_main tl2::test_support GTest::gtest
                                          tl2_warnings)
    # GoogleTest's header is most of each test file's compile time.
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
    set(result ${TL2_TEST_RESULTS_DIR}/${name}.xml)
    if(CMAKE_CROSSCOMPILING)
        # Wine sees the Unix root as drive Z:.
        set(result "Z:${result}")
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${result})
endfunction()
