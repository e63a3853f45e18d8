# Cross-compiles Olvet for its target, AArch64 Linux, with Debian's
# g++-aarch64-linux-gnu, and runs every test program through qemu-user
# (qemu-user-static) with the target's libraries from the cross sysroot:
#
#   cmake --preset aarch64 && cmake --build --preset aarch64 && ctest --preset aarch64
#
# GoogleTest for the target is built from the sources Debian ships with
# libgtest-dev (/usr/src/googletest), so no arm64 packages are needed.
# Nothing here names a component or a test: whatever builds natively
# builds and runs here the same way.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(OLVT_CROSS_TRIPLE aarch64-linux-gnu)
set(OLVT_CROSS_SYSROOT "/usr/${OLVT_CROSS_TRIPLE}" CACHE PATH
    "The target's libraries and dynamic loader (libc6-dev-arm64-cross)")

set(CMAKE_C_COMPILER "${OLVT_CROSS_TRIPLE}-gcc")
set(CMAKE_CXX_COMPILER "${OLVT_CROSS_TRIPLE}-g++")

# Target libraries and headers come from the cross sysroot only; programs
# (python3, readelf, zdump) and CMake packages given by path (an install
# tree under test) come from the host.
set(CMAKE_FIND_ROOT_PATH "${OLVT_CROSS_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# CTest and GoogleTest's discovery prefix every target program with this.
# -L makes the emulator's loader and libc those of the sysroot.
find_program(OLVT_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(NOT OLVT_QEMU_AARCH64)
  message(FATAL_ERROR
    "qemu-aarch64-static not found: install qemu-user-static to run the "
    "AArch64 tests")
endif()
set(olvt_qemu "${OLVT_QEMU_AARCH64};-L;${OLVT_CROSS_SYSROOT}")
# The emulated program runs with three variables set (the emulator passes
# its environment on):
# - GTEST_DEATH_TEST_STYLE=fast: a death test's child is forked without
#   exec, because the host kernel cannot execute a target program (there
#   is no binfmt_misc entry for qemu);
# - OLVT_TEST_EMULATOR: the command line, words separated by spaces, that
#   starts a target program, for a test that starts one itself;
# - OLVT_TEST_SYSROOT: where the program's absolute paths resolve first, for
#   a test that hands a file the program opened to a host tool.
# Natively none of them is set by this file.
list(JOIN olvt_qemu " " olvt_qemu_words)
# Cached, so that scripts run by tests (the install consumer's) find it too.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "/usr/bin/env;GTEST_DEATH_TEST_STYLE=fast;OLVT_TEST_EMULATOR=${olvt_qemu_words};OLVT_TEST_SYSROOT=${OLVT_CROSS_SYSROOT};${olvt_qemu}"
    CACHE STRING "Runs a target program on the host")

# Emulated tests run several times slower than native ones (up to about
# six times for the floating-point tables): each test's TIMEOUT is scaled.
set(OLVT_TEST_TIMEOUT_SCALE 4 CACHE STRING
    "Factor applied to every test's TIMEOUT under the emulator")

# The GoogleTest sources built for the target in place of find_package(GTest).
set(OLVT_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
    "GoogleTest sources to build for the target")
