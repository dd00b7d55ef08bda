# GoogleTest comes from Debian's packages: the native builds link the installed
# libraries, the Windows build compiles the sources under /usr/src/googletest.
# Every test program is one CTest test, or one a shard; its GoogleTest results
# land as XML in test-results/, where scripts/test counts them.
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

# tl2_add_gtest(NAME SOURCES source... LIBS lib... [SHARDS n] [ENVIRONMENT var=value...]):
# a GoogleTest program run as one test, or with SHARDS as n tests NAME_shardK,
# each running its share of the cases (GoogleTest's sharding), which ctest runs
# side by side; each with the ENVIRONMENT given. Its main (test_support) can
# also start it as a child process in a helper mode.
function(tl2_add_gtest name)
    cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tl2_test_main tl2::test_support GTest::gtest
                                          tl2_warnings)
    # GoogleTest's header is most of each test file's compile time.
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
    if(NOT ARG_SHARDS)
        tl2_add_gtest_run(${name} ${name})
        if(ARG_ENVIRONMENT)
            set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
        endif()
        return()
    endif()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
        tl2_add_gtest_run(${name}_shard${shard} ${name})
        set_tests_properties(${name}_shard${shard} PROPERTIES ENVIRONMENT
            "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard};${ARG_ENVIRONMENT}")
    endforeach()
endfunction()

# A test that runs program, its results in test-results/test.xml.
function(tl2_add_gtest_run test program)
    set(result ${TL2_TEST_RESULTS_DIR}/${test}.xml)
    if(CMAKE_CROSSCOMPILING)
        # Wine sees the Unix root as drive Z:.
        set(result "Z:${result}")
    endif()
    add_test(NAME ${test} COMMAND ${program} --gtest_output=xml:${result})
endfunction()
