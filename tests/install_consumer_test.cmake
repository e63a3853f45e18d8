# Installs the build into a fresh prefix, then configures, builds and runs
# the consumer project against it with find_package(olvt), with the
# compiler CXX_COMPILER. The consumer asks for no C++ standard: under a
# compiler whose default is older than C++17 (clang++ 14's is C++14) it
# builds only if the imported targets carry the requirement.

set(prefix "${WORK_DIR}/prefix")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")

include("${CMAKE_CURRENT_LIST_DIR}/run_step.cmake")

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
set(flags "${CXX_FLAGS}")
if(SANITIZE)
  string(APPEND flags " -fsanitize=${SANITIZE}")
endif()
# A cross build's consumer is built with the same toolchain and run
# through its emulator.
load_cache("${BUILD_DIR}" READ_WITH_PREFIX build_
           CMAKE_TOOLCHAIN_FILE CMAKE_CROSSCOMPILING_EMULATOR)
set(toolchain "")
if(build_CMAKE_TOOLCHAIN_FILE)
  set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${build_CMAKE_TOOLCHAIN_FILE}")
endif()
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G Ninja
    ${toolchain}
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_CXX_FLAGS=${flags}")
run("${CMAKE_COMMAND}" --build "${build}")
run(${build_CMAKE_CROSSCOMPILING_EMULATOR} "${build}/consumer")
set(expected
  "consumer: severity WARNING, cpus [0-9]+, once ran 1\n"
  "consumer: text=30:atoi=42 7 18446744073709551616 vector=3 frames=0 "
  "demangled=foo\\(\\) duration=1.5s clock=after-epoch civil=2024-02-29 "
  "cycle_refused=1 hash=1 random=1 stride=[1-9][0-9]*\n")
string(JOIN "" expected ${expected})
if(NOT output MATCHES "${expected}")
  message(FATAL_ERROR "unexpected consumer output:\n${output}")
endif()
message(STATUS "${output}")
