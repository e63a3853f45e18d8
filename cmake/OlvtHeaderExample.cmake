# Compiles the usage example at the top of one public header, so that no
# banner example can rot. Run as
#
#   cmake -DHEADER=olvt/strings/str_cat.h -DSOURCE_DIR=... -DHARNESS=...
#         -DWORK_DIR=... -DCOMPILER=g++ -P OlvtHeaderExample.cmake
#
# The example is the header's opening comment (up to the first line that
# starts with '#'); each run of lines indented by three spaces after "//"
# is one block of code. Block N is written to WORK_DIR/example_N.inc and
# named to the compiler as the macro OLVT_EXAMPLE_N, a string that the
# harness (tests/header_examples/<component>/<header>_example.cc) includes
# where the block belongs: at namespace scope or inside a function, after
# the declarations the example takes for granted. "..." in a block stands
# for code left out; it becomes the macro OLVT_ELIDED, which the harness
# defines (empty, or ";" where it stands for a statement). Blocks that show
# output rather than code are simply not included.

if(NOT EXISTS "${HARNESS}")
  message(FATAL_ERROR "${HEADER} has no example harness: write ${HARNESS}, "
                      "which includes OLVT_EXAMPLE_1 (see ${CMAKE_CURRENT_LIST_FILE})")
endif()
file(STRINGS "${SOURCE_DIR}/${HEADER}" lines)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(blocks 0)
set(in_block FALSE)
set(defines "")
foreach(line IN LISTS lines)
  if(line MATCHES "^#")
    break()
  endif()
  if(line MATCHES "^//   (.*)$")
    set(code "${CMAKE_MATCH_1}")
    if(NOT in_block)
      math(EXPR blocks "${blocks} + 1")
      set(in_block TRUE)
      set(file "${WORK_DIR}/example_${blocks}.inc")
      file(WRITE "${file}" "")
      list(APPEND defines "-DOLVT_EXAMPLE_${blocks}=\"${file}\"")
    endif()
    string(REPLACE "..." " OLVT_ELIDED " code "${code}")
    file(APPEND "${file}" "${code}\n")
  else()
    set(in_block FALSE)
  endif()
endforeach()
if(blocks EQUAL 0)
  message(FATAL_ERROR "${HEADER}: the opening comment has no example")
endif()
file(READ "${HARNESS}" harness_text)
if(NOT harness_text MATCHES "OLVT_EXAMPLE_1")
  message(FATAL_ERROR "${HARNESS} does not include OLVT_EXAMPLE_1")
endif()

# Unused names are normal in a few-line example; everything else is an
# error, as in the library itself.
execute_process(
  COMMAND "${COMPILER}" -std=c++17 -fsyntax-only -Wall -Wextra -Werror
          -Wno-unused-variable -Wno-unused-but-set-variable
          -Wno-unused-parameter -Wno-unused-function -Wno-empty-body
          "-I${SOURCE_DIR}" ${defines} "${HARNESS}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example of ${HEADER} does not compile:\n${out}${err}")
endif()
message(STATUS "the example of ${HEADER} compiles (${blocks} blocks)")
