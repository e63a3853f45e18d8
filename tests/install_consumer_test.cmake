# Installs the build into a fresh prefix, then configures, builds and runs
# the consumer project against it with find_package(olvt).

set(prefix "${WORK_DIR}/prefix")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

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
if(NOT output MATCHES "consumer: severity WARNING, cpus [0-9]+, once ran 1")
  message(FATAL_ERROR "unexpected consumer output:\n${output}")
endif()
message(STATUS "${output}")
