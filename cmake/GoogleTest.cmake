# GoogleTest from Debian's sources (package googletest) for every build, so the
# mingw builds get a gtest compiled with their own toolchain.

set(KOR_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${KOR_GTEST_SRC}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${KOR_GTEST_SRC} (apt-get install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${KOR_GTEST_SRC} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)

# GoogleTest's header, and the standard headers the test programs use most,
# take about half the compile time of a test source: they are parsed once a
# tree into a precompiled header that every test program reuses. Its flags
# are the test sources' (kor_test_sources_flags); a source built with other
# flags gets the headers parsed as usual (the compiler checks the header's
# options and falls back to the text).
add_executable(kor_test_pch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/testpch.cpp)
target_link_libraries(kor_test_pch PRIVATE GTest::gtest GTest::gtest_main)
target_precompile_headers(kor_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional>
    <map> <memory> <mutex> <string> <thread> <vector>)
# The test programs' own sources: at -O0 with line tables in the optimised
# trees. In the sanitizer trees (debug builds) they keep their sanitizer but
# carry line tables only, which is what a report's stack needs; under
# AddressSanitizer they go without UBSan's checks, which watch the code under
# test and cost a quarter of a test source's compile time.
set(KOR_TEST_SOURCE_FLAGS)
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    set(KOR_TEST_SOURCE_FLAGS -O0 -g1)
elseif(KOR_SANITIZER STREQUAL "address")
    set(KOR_TEST_SOURCE_FLAGS -fno-sanitize=undefined -g1)
elseif(KOR_SANITIZER)
    set(KOR_TEST_SOURCE_FLAGS -g1)
endif()
if(KOR_TEST_SOURCE_FLAGS)
    target_compile_options(kor_test_pch PRIVATE ${KOR_TEST_SOURCE_FLAGS})
endif()

# Sanitizer trees build only the tests that ask for their sanitizer; the
# target `sanitized` builds those tests and what they link.
add_custom_target(sanitized)

# kor_add_test(name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s]
#              [SANITIZE address|thread ...] [NO_GTEST_MAIN]
#              [WRAPPER command ...] [ENVIRONMENT VAR=value ...])
# One test program, registered with ctest as one test. Under the mingw builds
# ctest runs it through the wine emulator of the toolchain file. WRAPPER: ctest
# runs "command ... [emulator] program" instead (a script that prepares what
# the program needs before it starts).
# KOR_BUILD_TESTS OFF leaves the test programs out (the test driver does so for
# a build whose programs this machine cannot execute).
option(KOR_BUILD_TESTS "Build the test programs" ON)
# Every test's time limit is multiplied by this: the test driver raises it for
# a build whose suites run under software emulation (tools/vm32).
set(KOR_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor on every test's time limit")
# KOR_TESTS_LABEL, when set, leaves out of the default build the test
# programs that do not carry that label (still built when asked for by name).
# The test driver sets guest32 for the 32-bit tree where an emulated guest
# runs only that tree's guest32 suites: the others run in the 64-bit and
# Linux trees, and compiling them for a tree that never runs them would only
# delay the guest's start.
set(KOR_TESTS_LABEL "" CACHE STRING "Build by default only the test programs with this label (empty: all)")
# Every test's scratch folder (KOR_TEST_TMP) is there before the first test
# starts: a test that writes into it must not depend on another test having
# made it first.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/testtmp)

# The test programs' own sources (those in a tests folder) are most of an
# optimised build's time: their long test bodies of assertion macros spend it
# in the headers (taken from the precompiled header above) and in the
# optimiser, which buys them nothing: they are built at -O0 with line
# tables (KOR_TEST_SOURCE_FLAGS above). The code under test and the
# simulators keep the tree's flags, and a source of those built into a test
# program parses its headers itself (a precompiled header is only for
# sources of its own flags).
function(kor_test_sources_flags)
    if(NOT KOR_TEST_SOURCE_FLAGS)
        return()
    endif()
    foreach(src IN LISTS ARGN)
        get_filename_component(abs "${src}" ABSOLUTE)
        # C++ sources only: a resource script's options go to the resource
        # compiler, which takes -O for its output format.
        if(abs MATCHES "/tests/.*\\.(cpp|cc|c)$")
            set_source_files_properties("${src}" PROPERTIES COMPILE_OPTIONS "${KOR_TEST_SOURCE_FLAGS}")
        elseif(abs MATCHES "\\.(cpp|cc|c)$")
            set_source_files_properties("${src}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()

function(kor_add_test name)
    cmake_parse_arguments(T "NO_GTEST_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;SANITIZE;WRAPPER;ENVIRONMENT" ${ARGN})
    if(NOT KOR_BUILD_TESTS OR (KOR_SANITIZER AND NOT KOR_SANITIZER IN_LIST T_SANITIZE))
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    if(KOR_TESTS_LABEL AND NOT KOR_TESTS_LABEL IN_LIST T_LABELS)
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    kor_test_sources_flags(${T_SOURCES})
    target_precompile_headers(${name} REUSE_FROM kor_test_pch)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest)
    if(NOT T_NO_GTEST_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests/support)
    if(T_WRAPPER)
        add_test(NAME ${name} COMMAND ${T_WRAPPER} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${KOR_TEST_TIMEOUT_SCALE}")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${KOR_BUILD};${T_LABELS}"
        ENVIRONMENT "KOR_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp;${T_ENVIRONMENT}")
    kor_test_cost(${name})
    if(KOR_SANITIZER)
        add_dependencies(sanitized ${name})
    endif()
endfunction()
