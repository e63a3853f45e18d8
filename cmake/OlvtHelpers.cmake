# Build helpers: one call declares one deliverable, test, benchmark or fuzz
# target. A component's CMakeLists.txt is a list of these calls and nothing
# else.
#
#   olvt_library(NAME olvt_base
#                SRCS internal/spinlock.cc ...
#                HDRS internal/spinlock.h ...
#                DEPS olvt_spinlock_wait
#                [KEEP_NEEDED deps...] [LINKOPTS items...])
#
# makes the shared library libolvt_base.so with the alias olvt::base. DEPS
# are the sibling deliverables the library links. Binaries link with
# --as-needed, and the test deliverable_links checks that each library's
# NEEDED entries for siblings are exactly its DEPS: a sibling listed but not
# used fails it as surely as one used but not listed (which -z defs already
# refuses to link). KEEP_NEEDED names the DEPS whose NEEDED entry stays
# although the library's own code calls none of their symbols (a sibling
# reached only through inline code, or a call the optimiser dropped).
# LINKOPTS are further link items (a platform stand-in, say). Without SRCS
# the call makes a header-only INTERFACE target instead.

include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(OLVT_HELPERS_DIR "${CMAKE_CURRENT_LIST_DIR}")

# olvt_x -> x, the name after the olvt:: namespace.
function(_olvt_short_name out name)
  string(REGEX REPLACE "^olvt_" "" short "${name}")
  set(${out} "${short}" PARENT_SCOPE)
endfunction()

# The house rules for every target Olvet itself builds: warnings (errors
# under OLVT_WERROR), the thread-safety analysis under clang, and binaries
# that record only the shared libraries they use, so that a deliverable's
# NEEDED entries are exactly the siblings it declares. Set per target, so
# that a project embedding Olvet keeps its own flags.
#
# Olvet's own builds without sanitizers also link shared libraries with
# -z defs, which checks their link lists: a sanitizer's runtime lives in the
# executable, and an embedding project may bring one in unseen.
function(_olvt_target_policy target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Checks the lock annotations of olvt/base/thread_annotations.h.
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
  if(OLVT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(NOT type STREQUAL "STATIC_LIBRARY")
    target_link_options(${target} PRIVATE LINKER:--as-needed)
  endif()
  if(type STREQUAL "SHARED_LIBRARY" AND olvt_IS_TOP_LEVEL AND NOT OLVT_SANITIZE)
    target_link_options(${target} PRIVATE LINKER:-z,defs)
  endif()
endfunction()

# The symbol visibility of Olvet's shared libraries: default, whatever an
# embedding project asks for its own targets. The libraries export their
# whole API, and an application's hook definition must win for the
# libraries' own calls.
#
# A project's -fvisibility=hidden reaches a target by several roads:
# CMAKE_CXX_FLAGS and its per-configuration forms (a toolchain's
# CMAKE_CXX_FLAGS_INIT among them), directory and global compile options,
# and the interface options of a target that link_libraries() adds. Where
# each lands on the compile line is CMake's choice (directory options come
# after the visibility properties' flags, interface options after a
# target's own), so no flag of Olvet's can be sure to come last. Each
# source is instead compiled after a forced include of a pragma that sets
# default visibility, which overrides -fvisibility wherever it stands.
# The properties also keep the project's CMAKE_CXX_VISIBILITY_PRESET and
# CMAKE_VISIBILITY_INLINES_HIDDEN off Olvet's lines. A
# -fvisibility-inlines-hidden in the project's own flags still hides
# Olvet's inline functions, leaving each library a copy of its own, which
# is harmless: nothing compares their addresses, and both compilers keep
# their static variables exported, one copy of each.
function(_olvt_library_visibility target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET default
                                             VISIBILITY_INLINES_HIDDEN OFF)
  target_compile_options(${target} PRIVATE
    "SHELL:-include \"${OLVT_HELPERS_DIR}/olvt_default_visibility.h\"")
endfunction()

# Weak definitions (the OlvtInternal... hooks an application may replace,
# and their kin) stay weak and interposable under a project's link-time
# optimisation. With -flto and -fno-semantic-interposition together, GCC's
# link step turns the definition the linker chose into a strong one and
# binds the library's own calls to it, so an application's definition is
# never called. A source that defines something weak is therefore compiled
# without LTO: a source file's options come last on its compile line, after
# CMAKE_CXX_FLAGS and the flags of INTERPROCEDURAL_OPTIMIZATION, so the
# -fno-lto holds however the project asks for LTO. The library's other
# sources keep it.
function(_olvt_weak_definitions_without_lto)
  foreach(src IN LISTS ARGN)
    if(NOT src MATCHES "\\.cc$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
               OUTPUT_VARIABLE path)
    # A weak declaration (`... OLVT_ATTRIBUTE_WEAK;`) defines nothing.
    file(STRINGS "${path}" weak REGEX "OLVT_ATTRIBUTE_WEAK[^;]*$")
    if(weak)
      set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS -fno-lto)
    endif()
  endforeach()
endfunction()

function(olvt_library)
  cmake_parse_arguments(OL "" "NAME" "SRCS;HDRS;DEPS;KEEP_NEEDED;LINKOPTS"
                        ${ARGN})
  _olvt_short_name(short "${OL_NAME}")
  if(OL_SRCS)
    add_library(${OL_NAME} SHARED ${OL_SRCS})
    _olvt_library_visibility(${OL_NAME})
    _olvt_weak_definitions_without_lto(${OL_SRCS})
    set(scope PUBLIC)
    set_property(GLOBAL APPEND PROPERTY OLVT_DELIVERABLES ${OL_NAME})
    set_property(GLOBAL PROPERTY OLVT_DEPS_${OL_NAME} "${OL_DEPS}")
  else()
    add_library(${OL_NAME} INTERFACE)
    set(scope INTERFACE)
  endif()
  add_library(olvt::${short} ALIAS ${OL_NAME})
  # An installed library finds its siblings beside itself.
  set_target_properties(${OL_NAME} PROPERTIES EXPORT_NAME ${short}
                                              INSTALL_RPATH "$ORIGIN")
  target_sources(${OL_NAME} ${scope}
    FILE_SET HEADERS BASE_DIRS "${PROJECT_SOURCE_DIR}" FILES ${OL_HDRS})
  foreach(header IN LISTS OL_HDRS)
    cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
               NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${PROJECT_SOURCE_DIR}")
    set_property(GLOBAL APPEND PROPERTY OLVT_INSTALLED_HEADERS "${path}")
  endforeach()
  target_include_directories(${OL_NAME} ${scope}
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>"
    "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  if(OL_NAME STREQUAL "olvt_core_headers")
    # Every library links this target, so the standard the headers need
    # reaches every consumer, of the install tree or of add_subdirectory.
    target_compile_features(${OL_NAME} INTERFACE cxx_std_17)
  else()
    target_link_libraries(${OL_NAME} ${scope} olvt_core_headers)
  endif()
  target_link_libraries(${OL_NAME} ${scope} ${OL_DEPS})
  if(OL_KEEP_NEEDED)
    # By file rather than by target: CMake reorders and merges repeated
    # targets on the link line, but leaves files where they are written.
    set(files "")
    foreach(dep IN LISTS OL_KEEP_NEEDED)
      if(NOT dep IN_LIST OL_DEPS)
        message(FATAL_ERROR "olvt_library(${OL_NAME}): KEEP_NEEDED ${dep} "
                            "is not one of its DEPS")
      endif()
      list(APPEND files "$<TARGET_FILE:${dep}>")
    endforeach()
    target_link_libraries(${OL_NAME} PRIVATE
      -Wl,--no-as-needed ${files} -Wl,--as-needed)
  endif()
  if(OL_LINKOPTS)
    target_link_libraries(${OL_NAME} PRIVATE ${OL_LINKOPTS})
  endif()
  _olvt_target_policy(${OL_NAME})
  if(OL_SRCS AND OLVT_FUZZ_COVERAGE)
    target_compile_options(${OL_NAME} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(OLVT_INSTALL)
    install(TARGETS ${OL_NAME} EXPORT olvtTargets
      LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
      FILE_SET HEADERS DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
endfunction()

# olvt_platform_library(NAME tovane_platform SRCS system_properties.cc
#                       HDRS include/sys/system_properties.h
#                       INCLUDES include)
# A stand-in, in platform/, for a phone-OS library that this host lacks.
# Deliverables link it through LINKOPTS where they would link the real
# platform library, so it is not a sibling in the link check. It is
# installed beside the deliverables so that an installed tree runs; its
# headers (INCLUDES, relative to the calling folder) serve only Olvet's own
# sources and tests and are not installed.
function(olvt_platform_library)
  cmake_parse_arguments(OP "" "NAME" "SRCS;HDRS;INCLUDES" ${ARGN})
  add_library(${OP_NAME} SHARED ${OP_SRCS} ${OP_HDRS})
  _olvt_library_visibility(${OP_NAME})
  foreach(dir IN LISTS OP_INCLUDES)
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
               NORMALIZE OUTPUT_VARIABLE abs)
    target_include_directories(${OP_NAME} PUBLIC "$<BUILD_INTERFACE:${abs}>")
  endforeach()
  _olvt_target_policy(${OP_NAME})
  if(OLVT_INSTALL)
    install(TARGETS ${OP_NAME} EXPORT olvtTargets
      LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")
  endif()
endfunction()

# A test's TIMEOUT in this build: the declared seconds times
# OLVT_TEST_TIMEOUT_SCALE, which a cross build whose tests run under an
# emulator sets (several times slower than native), 1 otherwise.
function(_olvt_scaled_timeout out seconds)
  set(scale 1)
  if(OLVT_TEST_TIMEOUT_SCALE)
    set(scale ${OLVT_TEST_TIMEOUT_SCALE})
  endif()
  math(EXPR scaled "${seconds} * ${scale}")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# True when tests are built and one with these labels belongs in this build
# (see OLVT_TEST_LABELS: the tsan build, say, makes only the stress tests).
function(_olvt_test_wanted out)
  set(wanted ${OLVT_BUILD_TESTS})
  if(wanted AND OLVT_TEST_LABELS)
    set(wanted FALSE)
    foreach(label IN LISTS ARGN)
      if(label IN_LIST OLVT_TEST_LABELS)
        set(wanted TRUE)
      endif()
    endforeach()
  endif()
  set(${out} ${wanted} PARENT_SCOPE)
endfunction()

# olvt_test(NAME spinlock_test SRCS internal/spinlock_test.cc DEPS olvt_base
#           [LABELS stress] [TIMEOUT seconds] [COPTS flags...]
#           [CXX_STANDARD 20] [DATA dir] [ENVIRONMENT VAR=value...])
# A GoogleTest executable whose tests are registered with CTest one by one.
# COPTS are extra compile options for this test alone; CXX_STANDARD builds
# it under at least that standard (an oracle from C++20, say), or under the
# build's own when that is later; DATA names a folder of test data, relative
# to the calling CMakeLists.txt, which the test reads through the macro
# OLVT_TEST_DATA_DIR (an absolute path string).
function(olvt_test)
  cmake_parse_arguments(OT "" "NAME;TIMEOUT;CXX_STANDARD;DATA"
                        "SRCS;DEPS;LABELS;COPTS;ENVIRONMENT" ${ARGN})
  _olvt_test_wanted(wanted ${OT_LABELS})
  if(NOT wanted)
    return()
  endif()
  # A test that declares its TIMEOUT is a long one: its declared seconds are
  # also its COST, so that a parallel run without recorded times (a cold
  # CI run) starts it first rather than finishing with it alone.
  set(cost 0)
  if(OT_TIMEOUT)
    set(cost ${OT_TIMEOUT})
  else()
    set(OT_TIMEOUT 120)
  endif()
  _olvt_scaled_timeout(OT_TIMEOUT ${OT_TIMEOUT})
  add_executable(${OT_NAME} ${OT_SRCS})
  target_link_libraries(${OT_NAME} PRIVATE ${OT_DEPS} GTest::gmock GTest::gtest_main)
  _olvt_target_policy(${OT_NAME})
  if(OT_COPTS)
    target_compile_options(${OT_NAME} PRIVATE ${OT_COPTS})
  endif()
  if(OT_CXX_STANDARD)
    # A compile feature rather than the CXX_STANDARD property, which would
    # also lower a C++23 build's standard for this one target.
    target_compile_features(${OT_NAME} PRIVATE cxx_std_${OT_CXX_STANDARD})
  endif()
  if(OT_DATA)
    cmake_path(ABSOLUTE_PATH OT_DATA BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
               NORMALIZE OUTPUT_VARIABLE data_dir)
    target_compile_definitions(${OT_NAME} PRIVATE
      OLVT_TEST_DATA_DIR="${data_dir}")
  endif()
  if(OT_ENVIRONMENT)
    # gtest_discover_tests keeps only the first entry of a list-valued
    # ENVIRONMENT property, so the test's own variables are set by running
    # it through `cmake -E env` (before any emulator the target already has).
    get_target_property(emulator ${OT_NAME} CROSSCOMPILING_EMULATOR)
    if(NOT emulator)
      set(emulator "")
    endif()
    set_target_properties(${OT_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
      "${CMAKE_COMMAND};-E;env;${OT_ENVIRONMENT};${emulator}")
  endif()
  set(props TIMEOUT ${OT_TIMEOUT} COST ${cost}
            ENVIRONMENT GTEST_DEATH_TEST_STYLE=threadsafe)
  if(OT_LABELS)
    string(REPLACE ";" "\\;" labels "${OT_LABELS}")
    list(APPEND props LABELS "${labels}")
  endif()
  # Listing the tests runs the program too, under the emulator if any.
  _olvt_scaled_timeout(discovery_timeout 5)
  gtest_discover_tests(${OT_NAME}
    TEST_PREFIX "${OT_NAME}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${discovery_timeout}
    PROPERTIES ${props})
  set_property(GLOBAL APPEND PROPERTY OLVT_TEST_TARGETS ${OT_NAME})
endfunction()

# olvt_testing_library(NAME olvt_time_testing
#                      SRCS testing/interposed_clock.cc
#                      HDRS testing/interposed_clock.h DEPS olvt_time)
# Test support of one component (fixtures, oracles, capture helpers, test
# hooks), kept in the component's testing/ folder. It is neither installed
# nor a deliverable; tests, benchmarks and fuzz targets link it by name and
# it is built only when one of them is.
function(olvt_testing_library)
  cmake_parse_arguments(OL "" "NAME" "SRCS;HDRS;DEPS" ${ARGN})
  if(OL_SRCS)
    add_library(${OL_NAME} STATIC EXCLUDE_FROM_ALL ${OL_SRCS} ${OL_HDRS})
    set(scope PUBLIC)
    _olvt_target_policy(${OL_NAME})
  else()
    add_library(${OL_NAME} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${OL_NAME} ${scope} "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${OL_NAME} ${scope} olvt_core_headers ${OL_DEPS})
endfunction()

# olvt_compile_test(NAME str_format_literal_mismatch_rejected
#                   SRC testdata/str_format_literal_mismatch.cc
#                   [COMPILER clang++] [COPTS flags...]
#                   [EXPECT_ERROR regex] [LABELS ...])
# Compiles SRC (syntax only) against the source tree: without EXPECT_ERROR
# it must compile; with it, the compiler must reject it with a message
# matching the regex. COMPILER names a compiler other than the build's
# (clang++ for checks that only clang performs); where it is not installed
# the test reports itself skipped.
function(olvt_compile_test)
  cmake_parse_arguments(OC "" "NAME;SRC;COMPILER;EXPECT_ERROR"
                        "COPTS;LABELS" ${ARGN})
  _olvt_test_wanted(wanted ${OC_LABELS})
  if(NOT wanted)
    return()
  endif()
  set(compiler "${CMAKE_CXX_COMPILER}")
  if(OC_COMPILER)
    find_program(OLVT_COMPILER_${OC_COMPILER} NAMES ${OC_COMPILER})
    set(compiler "${OLVT_COMPILER_${OC_COMPILER}}")
  endif()
  cmake_path(ABSOLUTE_PATH OC_SRC BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
             OUTPUT_VARIABLE src)
  if(NOT compiler)
    add_test(NAME ${OC_NAME} COMMAND "${CMAKE_COMMAND}" -E env
             sh -c "echo '${OC_COMPILER} not found: ${OC_NAME} skipped'; exit 77")
    set_tests_properties(${OC_NAME} PROPERTIES SKIP_RETURN_CODE 77)
  else()
    add_test(NAME ${OC_NAME}
      COMMAND "${compiler}" -std=c++17 -fsyntax-only -Wall -Wextra -Werror
              ${OC_COPTS} "-I${PROJECT_SOURCE_DIR}" "${src}")
    if(OC_EXPECT_ERROR)
      set_tests_properties(${OC_NAME} PROPERTIES
        PASS_REGULAR_EXPRESSION "${OC_EXPECT_ERROR}")
    endif()
  endif()
  if(OC_LABELS)
    set_tests_properties(${OC_NAME} PROPERTIES LABELS "${OC_LABELS}")
  endif()
endfunction()

# olvt_process_test(NAME install_consumer COMMAND ... [LABELS ...]
#                   [TIMEOUT seconds] [DEPENDS targets...] [ALL_DELIVERABLES])
# A whole-process test: CTest runs COMMAND and judges it by its exit status.
# DEPENDS names the targets it runs; ALL_DELIVERABLES says it looks at every
# library, so that builds of the test targets alone build them all.
function(olvt_process_test)
  cmake_parse_arguments(OP "ALL_DELIVERABLES" "NAME;TIMEOUT"
                        "COMMAND;LABELS;DEPENDS" ${ARGN})
  _olvt_test_wanted(wanted ${OP_LABELS})
  if(NOT wanted)
    return()
  endif()
  if(NOT OP_TIMEOUT)
    set(OP_TIMEOUT 300)
  endif()
  # Whole-build checks are the longest tests: started first, as above.
  set(cost ${OP_TIMEOUT})
  _olvt_scaled_timeout(OP_TIMEOUT ${OP_TIMEOUT})
  add_test(NAME ${OP_NAME} COMMAND ${OP_COMMAND})
  set_tests_properties(${OP_NAME} PROPERTIES TIMEOUT ${OP_TIMEOUT} COST ${cost})
  if(OP_LABELS)
    set_tests_properties(${OP_NAME} PROPERTIES LABELS "${OP_LABELS}")
  endif()
  if(OP_DEPENDS)
    set_property(GLOBAL APPEND PROPERTY OLVT_TEST_TARGETS ${OP_DEPENDS})
  endif()
  if(OP_ALL_DELIVERABLES)
    set_property(GLOBAL PROPERTY OLVT_TESTS_NEED_ALL_DELIVERABLES TRUE)
  endif()
endfunction()

# olvt_header_example_tests(HARNESS_DIR header_examples)
# One test per public header (every installed header outside internal/):
# the usage example in the header's opening comment must compile, inside
# the harness HARNESS_DIR/<component>/<header>_example.cc that supplies the
# names the example takes for granted (see cmake/OlvtHeaderExample.cmake
# for how the example is cut into blocks). A new public header without a
# harness fails its test.
function(olvt_header_example_tests)
  cmake_parse_arguments(OH "" "HARNESS_DIR" "" ${ARGN})
  _olvt_test_wanted(wanted)
  if(NOT wanted)
    return()
  endif()
  cmake_path(ABSOLUTE_PATH OH_HARNESS_DIR
             BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE dir)
  get_property(headers GLOBAL PROPERTY OLVT_INSTALLED_HEADERS)
  foreach(header IN LISTS headers)
    if(header MATCHES "/internal/")
      continue()
    endif()
    string(REGEX REPLACE "^olvt/(.*)\\.h$" "\\1_example.cc" harness "${header}")
    string(MAKE_C_IDENTIFIER "${header}" work)
    add_test(NAME header_example.${header}
      COMMAND "${CMAKE_COMMAND}" -DHEADER=${header}
              -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DHARNESS=${dir}/${harness}
              -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/header_examples/${work}
              -DCOMPILER=${CMAKE_CXX_COMPILER}
              -P "${OLVT_HELPERS_DIR}/OlvtHeaderExample.cmake")
    set_tests_properties(header_example.${header} PROPERTIES
      TIMEOUT 120 LABELS header_example)
  endforeach()
endfunction()

# olvt_benchmark(NAME str_format_bench SRCS str_format_bench.cc
#                DEPS olvt_str_format_internal [PEERS fmt boost ...]
#                [CXX_STANDARD 20])
# A Google Benchmark program. Each PEER that is installed is linked and
# announced to the source as OLVT_BENCH_HAVE_<PEER> (upper case); one that
# is missing is reported at configure time and its benchmarks are left out.
# bench/CMakeLists.txt finds the known peers first, as the INTERFACE
# targets olvt_peer_<name>.
function(olvt_benchmark)
  cmake_parse_arguments(OB "" "NAME;CXX_STANDARD" "SRCS;DEPS;PEERS" ${ARGN})
  add_executable(${OB_NAME} ${OB_SRCS})
  if(OB_CXX_STANDARD)
    # At least that standard, as for olvt_test.
    target_compile_features(${OB_NAME} PRIVATE cxx_std_${OB_CXX_STANDARD})
  endif()
  target_link_libraries(${OB_NAME} PRIVATE ${OB_DEPS} benchmark::benchmark)
  _olvt_target_policy(${OB_NAME})
  set_property(GLOBAL APPEND PROPERTY OLVT_BENCHMARKS ${OB_NAME})
  get_property(known GLOBAL PROPERTY OLVT_BENCH_PEERS)
  foreach(peer IN LISTS OB_PEERS)
    if(NOT peer IN_LIST known)
      message(FATAL_ERROR "olvt_benchmark: unknown peer '${peer}'")
    endif()
    string(TOUPPER "${peer}" upper)
    string(MAKE_C_IDENTIFIER "${upper}" upper)
    if(TARGET olvt_peer_${peer})
      target_link_libraries(${OB_NAME} PRIVATE olvt_peer_${peer})
      target_compile_definitions(${OB_NAME} PRIVATE OLVT_BENCH_HAVE_${upper}=1)
    else()
      message(STATUS "${peer} not found: ${OB_NAME} runs without it")
    endif()
  endforeach()
endfunction()

# olvt_example(NAME olvt_tour SRCS tour.cc DEPS olvt::base olvt::strings ...)
# A program of examples/, linked as an application links Olvet (through the
# olvt:: aliases) and built under the same house rules as the libraries.
function(olvt_example)
  cmake_parse_arguments(OE "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${OE_NAME} ${OE_SRCS})
  target_link_libraries(${OE_NAME} PRIVATE ${OE_DEPS})
  _olvt_target_policy(${OE_NAME})
endfunction()

# olvt_fuzz(NAME strings_fuzz SRCS strings_fuzz.cc DEPS olvt_strings
#           [DATA dir])
# A libFuzzer target; its seed corpus is the folder corpus/<NAME>. DATA
# names a folder of data it reads (an oracle script, say), relative to the
# calling CMakeLists.txt, given to the source as OLVT_TEST_DATA_DIR as for
# olvt_test.
function(olvt_fuzz)
  cmake_parse_arguments(OF "" "NAME;DATA" "SRCS;DEPS" ${ARGN})
  add_executable(${OF_NAME} ${OF_SRCS})
  target_compile_options(${OF_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${OF_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${OF_NAME} PRIVATE ${OF_DEPS})
  _olvt_target_policy(${OF_NAME})
  if(OF_DATA)
    cmake_path(ABSOLUTE_PATH OF_DATA BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
               NORMALIZE OUTPUT_VARIABLE data_dir)
    target_compile_definitions(${OF_NAME} PRIVATE
      OLVT_TEST_DATA_DIR="${data_dir}")
  endif()
  set_property(GLOBAL APPEND PROPERTY OLVT_FUZZ_TARGETS ${OF_NAME})
endfunction()

# Called once at the end of the top-level CMakeLists.txt: writes the list of
# deliverables for the link check, gathers the test executables under the
# target olvt_tests and, under OLVT_INSTALL, installs the package
# configuration.
function(olvt_finalize)
  get_property(deliverables GLOBAL PROPERTY OLVT_DELIVERABLES)
  set(manifest "")
  foreach(lib IN LISTS deliverables)
    get_property(deps GLOBAL PROPERTY OLVT_DEPS_${lib})
    string(APPEND manifest
      "olvt_deliverable(${lib} \"$<TARGET_FILE:${lib}>\" \"${deps}\")\n")
  endforeach()
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/olvt_deliverables.cmake"
       CONTENT "${manifest}")

  get_property(tests GLOBAL PROPERTY OLVT_TEST_TARGETS)
  get_property(need_all GLOBAL PROPERTY OLVT_TESTS_NEED_ALL_DELIVERABLES)
  if(need_all)
    list(APPEND tests ${deliverables})
  endif()
  add_custom_target(olvt_tests)
  if(tests)
    add_dependencies(olvt_tests ${tests})
  endif()
  get_property(fuzzers GLOBAL PROPERTY OLVT_FUZZ_TARGETS)
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/olvt_fuzz_targets.txt"
       CONTENT "$<JOIN:${fuzzers},\n>\n")

  if(NOT OLVT_INSTALL)
    return()
  endif()
  set(cmakedir "${CMAKE_INSTALL_LIBDIR}/cmake/olvt")
  install(EXPORT olvtTargets NAMESPACE olvt:: DESTINATION "${cmakedir}")
  configure_package_config_file("${OLVT_HELPERS_DIR}/olvtConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/olvtConfig.cmake" INSTALL_DESTINATION "${cmakedir}")
  write_basic_package_version_file("${PROJECT_BINARY_DIR}/olvtConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
  install(FILES "${PROJECT_BINARY_DIR}/olvtConfig.cmake"
                "${PROJECT_BINARY_DIR}/olvtConfigVersion.cmake"
          DESTINATION "${cmakedir}")
endfunction()
