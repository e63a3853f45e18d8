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
# In a native build, configured again for each way in which a project
# compiles all it builds with hidden symbols, as applications and plugins
# do (the visibility preset, CMAKE_CXX_FLAGS, a configuration's flags, a
# toolchain's initial flags, compile options of the top-level folder, of
# its COMPILE_OPTIONS property or of the folder that embeds Olvet, and
# interface options that link_libraries() hands every target), the program
# links and runs, and
# every library built for it exports what it exports in the plain build:
# Olvet's libraries keep default visibility however hidden visibility
# arrives. A -fvisibility-inlines-hidden in the project's flags may hide
# their inline functions, and nothing more.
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

# The symbols that the Olvet libraries built in `dir` export, one
# "library: type name" entry each (addresses dropped), sorted, in `out`.
# Stops the test where a library exports no function, or where
# libolvt_strings.so does not export StrCat.
function(olvt_exports out dir)
  load_cache("${dir}" READ_WITH_PREFIX cache_ CMAKE_NM)
  file(GLOB_RECURSE libraries RELATIVE "${dir}/olvt" "${dir}/olvt/*.so")
  if(NOT libraries)
    message(FATAL_ERROR "no Olvet library in ${dir}/olvt")
  endif()
  set(exports "")
  foreach(library IN LISTS libraries)
    run("${cache_CMAKE_NM}" -D --defined-only "${dir}/olvt/${library}")
    string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" symbols "${output}")
    string(REGEX MATCHALL "[0-9a-f]+ [TW] [^\n]+" functions "${output}")
    if(NOT functions)
      message(FATAL_ERROR "${dir}/olvt/${library} exports no function:\n"
                          "${output}")
    endif()
    if(library MATCHES "(^|/)libolvt_strings\\.so$" AND
       NOT output MATCHES " T _ZN4olvt[^\n]*6StrCat")
      message(FATAL_ERROR "libolvt_strings.so does not export StrCat:\n"
                          "${output}")
    endif()
    list(TRANSFORM symbols REPLACE "^[0-9a-f]+ " "${library}: ")
    list(APPEND exports ${symbols})
  endforeach()
  list(SORT exports)
  set(${out} "${exports}" PARENT_SCOPE)
endfunction()

# check_hidden(<way> [INLINES_HIDDEN] [TOOLCHAIN file]
#              [SETTINGS <-Dsetting>...])
# Configures and builds the program in WORK_DIR/hidden_<way>, with the
# project hiding symbols in that way: through its own files where
# tests/embed_consumer/CMakeLists.txt knows the way, through the SETTINGS
# or the TOOLCHAIN file (in place of the build's own) otherwise. The program must run, the project's -fvisibility=hidden must
# reach Olvet's compile lines (or, for the preset, stay off them), and the
# libraries must export exactly what the plain build's export; with
# INLINES_HIDDEN the project hides inline functions too, so their weak
# definitions are left out of the comparison.
function(check_hidden way)
  cmake_parse_arguments(CH "INLINES_HIDDEN" "TOOLCHAIN" "SETTINGS" ${ARGN})
  set(dir "${WORK_DIR}/hidden_${way}")
  set(chain ${toolchain})
  if(CH_TOOLCHAIN)
    set(chain "-DCMAKE_TOOLCHAIN_FILE=${CH_TOOLCHAIN}")
  endif()
  set(own_way "")
  if(way MATCHES "_options$|_property$")
    set(own_way "-DHIDE_SYMBOLS_BY=${way}")
  endif()
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${dir}" -G Ninja
      ${chain} "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
      "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DOLVT_SOURCE_DIR=${OLVT_DIR}"
      ${launcher} ${own_way} ${CH_SETTINGS})
  run("${CMAKE_COMMAND}" --build "${dir}" --target embedder)
  run(${build_CMAKE_CROSSCOMPILING_EMULATOR} "${dir}/embedder")
  if(NOT output STREQUAL "embedder: 42\n")
    message(FATAL_ERROR "unexpected embedder output with symbols hidden by "
                        "${way}:\n${output}")
  endif()

  file(READ "${dir}/compile_commands.json" commands)
  string(REGEX MATCH "\"command\": \"[^\"]*olvt/strings/str_cat\\.cc[^\"]*"
         olvt_line "${commands}")
  if(way STREQUAL "preset")
    # The preset is the project's own: it stays on its target and off
    # Olvet's, which the visibility properties compile with default
    # visibility and inline functions left visible.
    string(REGEX MATCH "\"command\": \"[^\"]*embed_consumer/main\\.cc[^\"]*"
           own_line "${commands}")
    foreach(flag -fvisibility=hidden -fvisibility-inlines-hidden)
      if(NOT own_line MATCHES " ${flag}( |$)")
        message(FATAL_ERROR "the project's ${flag} is not on its own "
                            "target: ${own_line}")
      endif()
    endforeach()
    if(NOT olvt_line MATCHES " -fvisibility=default( |$)" OR
       olvt_line MATCHES " -fvisibility(=hidden|-inlines-hidden)( |$)")
      message(FATAL_ERROR "the project's visibility preset reached Olvet: "
                          "${olvt_line}")
    endif()
  elseif(NOT olvt_line MATCHES " -fvisibility=hidden( |$)")
    # Otherwise the case would prove nothing.
    message(FATAL_ERROR "the project's -fvisibility=hidden by ${way} is not "
                        "on Olvet's compile line: ${olvt_line}")
  endif()

  olvt_exports(exports "${dir}")
  set(expected "${plain_exports}")
  if(CH_INLINES_HIDDEN)
    list(FILTER exports EXCLUDE REGEX "^[^ ]+: W ")
    list(FILTER expected EXCLUDE REGEX "^[^ ]+: W ")
  endif()
  if(NOT exports STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${exports})
    set(extra ${exports})
    list(REMOVE_ITEM extra ${expected})
    list(LENGTH missing missing_count)
    list(SUBLIST missing 0 20 missing)
    list(JOIN missing "\n  " missing)
    list(JOIN extra "\n  " extra)
    message(FATAL_ERROR "with symbols hidden by ${way} the libraries do not "
                        "export what the plain build's do. Missing "
                        "(${missing_count}, the first 20 shown):\n  "
                        "${missing}\nNot exported by the plain build:\n  "
                        "${extra}")
  endif()
  list(LENGTH exports count)
  set(kind "symbols")
  if(CH_INLINES_HIDDEN)
    set(kind "symbols other than weak functions")
  endif()
  message(STATUS "symbols hidden by ${way}: the libraries export the plain "
                 "build's ${count} ${kind}")
endfunction()

# The sanitizer run leaves these cases to the plain ones, and a cross build
# to the native builds: the visibility of Olvet's libraries is settled by
# the compiler's front end and Olvet's own options, which are the same for
# every target of a compiler.
if(NOT SANITIZE AND NOT toolchain)
  olvt_exports(plain_exports "${build}")
  # A toolchain file's initial flags.
  set(hiding_toolchain "${WORK_DIR}/hiding.toolchain.cmake")
  file(WRITE "${hiding_toolchain}"
       "string(APPEND CMAKE_CXX_FLAGS_INIT \" -fvisibility=hidden\")\n")

  check_hidden(preset SETTINGS -DCMAKE_CXX_VISIBILITY_PRESET=hidden
                               -DCMAKE_VISIBILITY_INLINES_HIDDEN=ON)
  check_hidden(cxx_flags INLINES_HIDDEN SETTINGS
               "-DCMAKE_CXX_FLAGS=-fvisibility=hidden -fvisibility-inlines-hidden")
  # A configuration's flags replace the default ones (-g) in full, which
  # leaves the code as the plain build's.
  check_hidden(config_flags SETTINGS -DCMAKE_BUILD_TYPE=Debug
                                     -DCMAKE_CXX_FLAGS_DEBUG=-fvisibility=hidden)
  check_hidden(toolchain_flags TOOLCHAIN "${hiding_toolchain}")
  foreach(way top_level_options directory_property subdirectory_options
              interface_options)
    check_hidden(${way})
  endforeach()
endif()

# Under the project's link-time optimisation with -fno-semantic-interposition
# (the two together let GCC's link step turn a weak definition into a strong
# one and bind the library's own calls to it), every OlvtInternal... hook the
# libraries define is still exported weak, so that an application's
# definition replaces it. One more Release build of the program and of the
# synchronization library, whose sources define hooks; g++ alone, natively,
# since the fault is GCC's and clang's LTO needs a linker plugin that a
# Debian machine may lack.
if(NOT SANITIZE AND NOT toolchain AND CXX_COMPILER MATCHES "g\\+\\+$")
  set(dir "${WORK_DIR}/lto")
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${dir}" -G Ninja
      "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
      "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DOLVT_SOURCE_DIR=${OLVT_DIR}"
      ${launcher} -DCMAKE_BUILD_TYPE=Release
      "-DCMAKE_CXX_FLAGS=-fvisibility=hidden -fno-semantic-interposition"
      -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON)
  run("${CMAKE_COMMAND}" --build "${dir}" --target embedder
      olvt_synchronization)
  run("${dir}/embedder")
  if(NOT output STREQUAL "embedder: 42\n")
    message(FATAL_ERROR "unexpected embedder output under LTO:\n${output}")
  endif()
  olvt_exports(lto_exports "${dir}")
  set(hooks ${lto_exports})
  list(FILTER hooks INCLUDE REGEX "^[^ ]+: [A-Za-z] OlvtInternal")
  set(strong ${hooks})
  list(FILTER strong EXCLUDE REGEX "^[^ ]+: W ")
  if(NOT hooks)
    message(FATAL_ERROR "the LTO build's libraries export no OlvtInternal "
                        "hook, so the case proves nothing")
  endif()
  if(strong)
    list(JOIN strong "\n  " strong)
    message(FATAL_ERROR "under LTO with -fno-semantic-interposition these "
                        "hooks are no longer weak:\n  ${strong}")
  endif()
  list(LENGTH hooks count)
  message(STATUS "under LTO with -fno-semantic-interposition the libraries "
                 "export their ${count} hooks weak")
endif()
