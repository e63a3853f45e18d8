# Configures, builds and runs tests/embed_consumer, which embeds the Olvet
# source tree with add_subdirectory, with the compiler CXX_COMPILER, then
# checks that nothing of Olvet's top-level policy reached the embedding
# project: no tests registered, nothing installed, no forced build type,
# and no Olvet warning, sanitizer or linker flag on the project's own
# target. The project asks for no C++ standard: under a compiler whose
# default is older than C++17 (clang++ 14's is C++14) it builds only if
# the Olvet target it links carries the requirement. Configured again with
# CMAKE_CXX_STANDARD 20 it builds Olvet at C++20, and with 14 at C++17.
#
# Configured again with the project's own hidden-visibility preset
# (CMAKE_CXX_VISIBILITY_PRESET hidden and CMAKE_VISIBILITY_INLINES_HIDDEN,
# as applications and plugins set them), the preset stays on the project's
# target and Olvet's libraries keep default visibility: the program links
# and runs, and every library built for it exports its functions.
#
# With SANITIZE (address, say) the project turns the sanitizer on for all
# it compiles and links, Olvet included, through its own CMAKE_CXX_FLAGS and
# linker flags, as a user hunting a bug does: Olvet's shared libraries must
# still link (clang links no sanitizer runtime into a shared library) and
# the program must run. The project's own -fsanitize is then expected on
# its lines; no other may be.

set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")

include("${CMAKE_CURRENT_LIST_DIR}/run_step.cmake")

set(launcher "")
if(CCACHE)
  # The embedding project's own choice, to keep the test quick.
  set(launcher "-DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE}")
endif()
# A cross build's embedder is built with the same toolchain and run through
# its emulator.
load_cache("${BUILD_DIR}" READ_WITH_PREFIX build_
           CMAKE_TOOLCHAIN_FILE CMAKE_CROSSCOMPILING_EMULATOR)
set(toolchain "")
if(build_CMAKE_TOOLCHAIN_FILE)
  set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${build_CMAKE_TOOLCHAIN_FILE}")
endif()
set(sanitizer "")
set(sanitize_flags "")
if(SANITIZE)
  set(sanitizer "-fsanitize=${SANITIZE}")
  foreach(kind CXX_FLAGS SHARED_LINKER_FLAGS EXE_LINKER_FLAGS)
    list(APPEND sanitize_flags "-DCMAKE_${kind}=${sanitizer}")
  endforeach()
endif()
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G Ninja ${toolchain}
    "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DOLVT_SOURCE_DIR=${OLVT_DIR}"
    ${launcher} ${sanitize_flags})

file(STRINGS "${build}/CMakeCache.txt" build_type
     REGEX "^CMAKE_BUILD_TYPE:[A-Z]+=")
if(NOT build_type MATCHES "=$")
  message(FATAL_ERROR "the build type was forced: ${build_type}")
endif()
foreach(option OLVT_BUILD_TESTS OLVT_BUILD_EXAMPLES OLVT_INSTALL)
  file(STRINGS "${build}/CMakeCache.txt" value REGEX "^${option}:BOOL=")
  if(NOT value MATCHES "=OFF$")
    message(FATAL_ERROR "${option} defaults on when embedded: ${value}")
  endif()
endforeach()

run("${CMAKE_COMMAND}" --build "${build}" --target embedder)
run(${build_CMAKE_CROSSCOMPILING_EMULATOR} "${build}/embedder")
if(NOT output STREQUAL "embedder: 42\n")
  message(FATAL_ERROR "unexpected embedder output:\n${output}")
endif()

run("${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -N)
if(NOT output MATCHES "Total Tests: 0")
  message(FATAL_ERROR "Olvet registered tests in the embedding build:\n${output}")
endif()

# The project has no install rules of its own, so nothing may be installed.
run("${CMAKE_COMMAND}" --install "${build}" --prefix "${WORK_DIR}/prefix")
file(GLOB_RECURSE installed "${WORK_DIR}/prefix/*")
if(installed)
  message(FATAL_ERROR "Olvet installed files from the embedding build:\n"
          "${installed}")
endif()

# The project's own compile and link lines carry none of Olvet's flags.
run("${MAKE_PROGRAM}" -C "${build}" -t commands embedder)
string(REGEX MATCH "[^\n]*-c [^\n]*main\\.cc[^\n]*" compile "${output}")
string(REGEX MATCH "[^\n]*-o embedder[^\n]*" link "${output}")
if(NOT compile OR NOT link)
  message(FATAL_ERROR "no compile or link line for embedder in:\n${output}")
endif()
if(sanitizer)
  foreach(line compile link)
    if(NOT ${line} MATCHES " ${sanitizer}( |$)")
      message(FATAL_ERROR "the project's ${sanitizer} is not on: ${${line}}")
    endif()
    string(REPLACE " ${sanitizer}" "" ${line} "${${line}}")
  endforeach()
endif()
foreach(flag -Wall -Wextra -Werror -Wthread-safety -fsanitize)
  if(compile MATCHES "(^| )${flag}")
    message(FATAL_ERROR "Olvet's ${flag} reached the embedder: ${compile}")
  endif()
endforeach()
foreach(flag --as-needed -z,defs "-z defs" -fsanitize)
  string(FIND "${link}" "${flag}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "Olvet's ${flag} reached the embedder: ${link}")
  endif()
endforeach()
message(STATUS "embedded build: ${output}")

# The embedding project's C++ standard builds Olvet too when it is C++17 or
# later; an older one leaves Olvet at C++17. Configuring alone shows it.
foreach(pair "20;c\\+\\+20" "14;c\\+\\+17")
  list(GET pair 0 standard)
  list(GET pair 1 expected)
  set(std_build "${WORK_DIR}/std${standard}")
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${std_build}" -G Ninja
      ${toolchain} "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
      "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DOLVT_SOURCE_DIR=${OLVT_DIR}"
      "-DCMAKE_CXX_STANDARD=${standard}")
  file(READ "${std_build}/compile_commands.json" commands)
  string(REGEX MATCH "\"command\": \"[^\"]*olvt/strings/str_cat\\.cc[^\"]*"
         olvt_line "${commands}")
  if(NOT olvt_line MATCHES " -std=${expected}( |$)")
    message(FATAL_ERROR "with CMAKE_CXX_STANDARD ${standard} Olvet is not "
                        "built as ${expected}: ${olvt_line}")
  endif()
endforeach()

# The project's hidden-visibility preset is its own: Olvet's libraries,
# compiled with default visibility and inline functions left visible, still
# export their API. The sanitizer run leaves this case to the plain ones.
if(NOT SANITIZE)
  set(hidden_build "${WORK_DIR}/hidden")
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${hidden_build}" -G Ninja
      ${toolchain} "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
      "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DOLVT_SOURCE_DIR=${OLVT_DIR}"
      ${launcher} -DCMAKE_CXX_VISIBILITY_PRESET=hidden
      -DCMAKE_VISIBILITY_INLINES_HIDDEN=ON)
  run("${CMAKE_COMMAND}" --build "${hidden_build}" --target embedder)
  run(${build_CMAKE_CROSSCOMPILING_EMULATOR} "${hidden_build}/embedder")
  if(NOT output STREQUAL "embedder: 42\n")
    message(FATAL_ERROR "unexpected embedder output under the hidden "
                        "preset:\n${output}")
  endif()

  file(READ "${hidden_build}/compile_commands.json" commands)
  string(REGEX MATCH "\"command\": \"[^\"]*embed_consumer/main\\.cc[^\"]*"
         own_line "${commands}")
  foreach(flag -fvisibility=hidden -fvisibility-inlines-hidden)
    if(NOT own_line MATCHES " ${flag}( |$)")
      message(FATAL_ERROR "the project's ${flag} is not on its own target: "
                          "${own_line}")
    endif()
  endforeach()
  string(REGEX MATCH "\"command\": \"[^\"]*olvt/strings/str_cat\\.cc[^\"]*"
         olvt_line "${commands}")
  if(NOT olvt_line MATCHES " -fvisibility=default( |$)" OR
     olvt_line MATCHES " -fvisibility(=hidden|-inlines-hidden)( |$)")
    message(FATAL_ERROR "the project's visibility preset reached Olvet: "
                        "${olvt_line}")
  endif()

  # Every Olvet library built for the program exports functions, StrCat
  # among those of libolvt_strings.so.
  load_cache("${hidden_build}" READ_WITH_PREFIX hidden_ CMAKE_NM)
  file(GLOB_RECURSE libraries "${hidden_build}/olvt/*.so")
  if(NOT libraries)
    message(FATAL_ERROR "no Olvet library in ${hidden_build}/olvt")
  endif()
  foreach(library IN LISTS libraries)
    run("${hidden_CMAKE_NM}" -D --defined-only "${library}")
    string(REGEX MATCHALL "\n[0-9a-f]+ [TW] [^\n]*" functions "\n${output}")
    list(LENGTH functions count)
    if(count EQUAL 0)
      message(FATAL_ERROR "${library} exports no function under the "
                          "project's hidden preset:\n${output}")
    endif()
    if(library MATCHES "/libolvt_strings\\.so$" AND
       NOT output MATCHES " T _ZN4olvt[^\n]*6StrCat")
      message(FATAL_ERROR "libolvt_strings.so does not export StrCat:\n"
                          "${output}")
    endif()
  endforeach()
  list(LENGTH libraries count)
  message(STATUS "under the hidden preset: ${count} libraries export functions")
endif()
