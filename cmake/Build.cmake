# Compiler settings shared by every target of the three builds.

# ccache, where installed, keeps rebuilds of unchanged sources cheap; paths are
# hashed relative to the source tree so that several checkouts share a cache.
# The test programs' precompiled header (GoogleTest.cmake) is cached only
# with the sloppiness ccache asks for with precompiled headers. Depend mode
# hashes the headers the compiler's own dependency file names instead of
# running the preprocessor once more for each source: a source not in the
# cache cost a fifth more CPU than without ccache, now about the same.
# The settings reach ccache through env(1): `cmake -E env` cost a tenth of a
# CPU second on every compile, about what a small source costs to compile.
# The inode cache keeps the hashes of unchanged headers between compiles
# (every source hashes the same standard and GoogleTest headers), and the
# cache's files are stored uncompressed: on a machine whose page faults are
# dear (a virtual machine), building the Linux tree into an empty cache
# took 17% more CPU than without ccache, and 5% with both; from a full
# cache 178 CPU seconds instead of 295.
find_program(KOR_CCACHE ccache)
find_program(KOR_ENV env)
if(KOR_CCACHE)
    if(KOR_ENV)
        set(kor_env ${KOR_ENV})
    else()
        set(kor_env ${CMAKE_COMMAND} -E env)
    endif()
    set(kor_launcher ${kor_env} CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
        CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_DEPEND=1
        CCACHE_INODECACHE=1 CCACHE_NOCOMPRESS=1 ${KOR_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${kor_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${kor_launcher})
endif()

if(WIN32)
    set(KOR_WINDOWS ON)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(KOR_BUILD win32)
    else()
        set(KOR_BUILD win64)
    endif()
    # Self-contained binaries: no MinGW runtime DLLs to carry into wine.
    add_link_options(-static -static-libgcc -static-libstdc++)
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
else()
    set(KOR_WINDOWS OFF)
    set(KOR_BUILD linux)
    find_package(Threads REQUIRED)
    add_compile_options(-fvisibility=hidden)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# The optimised builds carry line tables and function names (-g1): what a
# backtrace, addr2line and the GUI scenarios' stack notes
# (tools/wine-gui/symstacks.sh) read. Full debug information cost a sixth
# more compiler time on every source and made the links slower, and nothing
# here reads it.
foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO
        "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
endforeach()

# kor_dll_exports(target def-file)
# 32-bit Windows exports plain functions as __stdcall with undecorated names;
# the .def file lists them and --kill-at strips the @N decoration.
# Every such library is listed in the global property KOR_DLL_EXPORTS as
# "target|def-file", for the test that binds the names (tests/winabi).
function(kor_dll_exports target deffile)
    if(KOR_WINDOWS)
        target_sources(${target} PRIVATE ${deffile})
        set_property(GLOBAL APPEND PROPERTY KOR_DLL_EXPORTS "${target}|${deffile}")
        if(KOR_BUILD STREQUAL win32)
            target_link_options(${target} PRIVATE -Wl,--kill-at)
        endif()
    endif()
endfunction()

# Windows DLLs keep no "lib" prefix; Linux shared objects keep the name too
# so that loaders that search by name find the same file on both.
function(kor_shared_library target)
    add_library(${target} SHARED ${ARGN})
    set_target_properties(${target} PROPERTIES PREFIX "")
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/include)
endfunction()
