# Build helpers: one call declares one deliverable, test, benchmark or fuzz
# target. A component's CMakeLists.txt is a list of these calls and nothing
# else.
#
#   olvt_library(NAME olvt_base
#                SRCS internal/spinlock.cc ...
#                HDRS internal/spinlock.h ...
#                DEPS olvt_spinlock_wait)
#
# makes the shared library libolvt_base.so with the alias olvt::base. DEPS
# are the sibling deliverables the library links. Binaries link with
# --as-needed, and the test deliverable_links checks that each library's
# NEEDED entries for siblings are exactly its DEPS: a sibling listed but not
# used fails it as surely as one used but not listed (which -z defs already
# refuses to link). Without SRCS the call makes a header-only INTERFACE
# target instead.

include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(OLVT_HELPERS_DIR "${CMAKE_CURRENT_LIST_DIR}")

# olvt_x -> x, the name after the olvt:: namespace.
function(_olvt_short_name out name)
  string(REGEX REPLACE "^olvt_" "" short "${name}")
  set(${out} "${short}" PARENT_SCOPE)
endfunction()

function(olvt_library)
  cmake_parse_arguments(OL "" "NAME" "SRCS;HDRS;DEPS;LINKOPTS" ${ARGN})
  _olvt_short_name(short "${OL_NAME}")
  if(OL_SRCS)
    add_library(${OL_NAME} SHARED ${OL_SRCS})
    set(scope PUBLIC)
    set_property(GLOBAL APPEND PROPERTY OLVT_DELIVERABLES ${OL_NAME})
    set_property(GLOBAL PROPERTY OLVT_DEPS_${OL_NAME} "${OL_DEPS}")
  else()
    add_library(${OL_NAME} INTERFACE)
    set(scope INTERFACE)
  endif()
  add_library(olvt::${short} ALIAS ${OL_NAME})
  set_target_properties(${OL_NAME} PROPERTIES EXPORT_NAME ${short})
  target_sources(${OL_NAME} ${scope}
    FILE_SET HEADERS BASE_DIRS "${PROJECT_SOURCE_DIR}" FILES ${OL_HDRS})
  target_include_directories(${OL_NAME} ${scope}
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>"
    "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  if(NOT OL_NAME STREQUAL "olvt_core_headers")
    target_link_libraries(${OL_NAME} ${scope} olvt_core_headers)
  endif()
  target_link_libraries(${OL_NAME} ${scope} ${OL_DEPS})
  if(OL_LINKOPTS)
    target_link_libraries(${OL_NAME} PRIVATE ${OL_LINKOPTS})
  endif()
  install(TARGETS ${OL_NAME} EXPORT olvtTargets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    FILE_SET HEADERS DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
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
#           [LABELS stress] [TIMEOUT seconds])
# A GoogleTest executable whose tests are registered with CTest one by one.
function(olvt_test)
  cmake_parse_arguments(OT "" "NAME;TIMEOUT" "SRCS;DEPS;LABELS" ${ARGN})
  _olvt_test_wanted(wanted ${OT_LABELS})
  if(NOT wanted)
    return()
  endif()
  if(NOT OT_TIMEOUT)
    set(OT_TIMEOUT 120)
  endif()
  add_executable(${OT_NAME} ${OT_SRCS})
  target_link_libraries(${OT_NAME} PRIVATE ${OT_DEPS} GTest::gmock GTest::gtest_main)
  set(props TIMEOUT ${OT_TIMEOUT}
            ENVIRONMENT GTEST_DEATH_TEST_STYLE=threadsafe)
  if(OT_LABELS)
    string(REPLACE ";" "\\;" labels "${OT_LABELS}")
    list(APPEND props LABELS "${labels}")
  endif()
  gtest_discover_tests(${OT_NAME}
    TEST_PREFIX "${OT_NAME}."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props})
  set_property(GLOBAL APPEND PROPERTY OLVT_TEST_TARGETS ${OT_NAME})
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
  add_test(NAME ${OP_NAME} COMMAND ${OP_COMMAND})
  set_tests_properties(${OP_NAME} PROPERTIES TIMEOUT ${OP_TIMEOUT})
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

# olvt_benchmark(NAME base_bench SRCS base_bench.cc DEPS olvt_base)
function(olvt_benchmark)
  cmake_parse_arguments(OB "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${OB_NAME} ${OB_SRCS})
  target_link_libraries(${OB_NAME} PRIVATE ${OB_DEPS} benchmark::benchmark)
endfunction()

# olvt_fuzz(NAME strings_fuzz SRCS strings_fuzz.cc DEPS olvt_strings)
# A libFuzzer target; its seed corpus is the folder corpus/<NAME>.
function(olvt_fuzz)
  cmake_parse_arguments(OF "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${OF_NAME} ${OF_SRCS})
  target_compile_options(${OF_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${OF_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${OF_NAME} PRIVATE ${OF_DEPS})
  set_property(GLOBAL APPEND PROPERTY OLVT_FUZZ_TARGETS ${OF_NAME})
endfunction()

# Called once at the end of the top-level CMakeLists.txt: writes the list of
# deliverables for the link check, gathers the test executables under the
# target olvt_tests and installs the package configuration.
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
