# The README's short install route: the release preset builds the libraries
# alone. Configuring it (building it would cost a full compile of every
# library) must give a tree whose default build makes every library its
# install rules install, with no test or example in it; the install rules
# themselves are the ones install_consumer exercises.

set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")

include("${CMAKE_CURRENT_LIST_DIR}/run_step.cmake")

run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" --preset release -B "${build}")

run("${MAKE_PROGRAM}" -C "${build}" -t commands all)
set(commands "${output}")

file(GLOB_RECURSE scripts "${build}/cmake_install.cmake")
set(installed "")
foreach(script IN LISTS scripts)
  file(READ "${script}" text)
  string(REGEX MATCHALL "\"${build}/[^\"]*\\.so\"" files "${text}")
  list(APPEND installed ${files})
endforeach()
list(REMOVE_DUPLICATES installed)
list(LENGTH installed count)
if(count LESS 2)
  message(FATAL_ERROR "the release tree installs no libraries")
endif()
foreach(file IN LISTS installed)
  string(REPLACE "\"" "" file "${file}")
  file(RELATIVE_PATH relative "${build}" "${file}")
  string(FIND "${commands}" " -o ${relative} " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the release build does not make ${relative}, "
                        "which its install rules install")
  endif()
endforeach()

if(commands MATCHES "gtest|examples/")
  message(FATAL_ERROR "the release build makes tests or examples")
endif()
run("${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -N)
if(NOT output MATCHES "Total Tests: 0")
  message(FATAL_ERROR "the release tree registers tests:\n${output}")
endif()
message(STATUS "the release build makes the ${count} installed libraries")
