// The target that holds the test programs' precompiled header
// (GoogleTest.cmake); it is built for its header only.
#include <gtest/gtest.h>
