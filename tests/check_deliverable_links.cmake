# Checks, with readelf, that each deliverable's NEEDED entries for sibling
# libraries are exactly the ones it declares. Run as
#   cmake -DMANIFEST=<build>/olvt_deliverables.cmake -P check_deliverable_links.cmake

find_program(READELF readelf REQUIRED)
set(failures 0)
set(checked 0)

function(olvt_deliverable name file declared)
  execute_process(COMMAND "${READELF}" -d "${file}"
                  OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: readelf failed on ${file}")
    return()
  endif()
  string(REGEX MATCHALL "Shared library: \\[libolvt_[A-Za-z0-9_]+\\.so\\]"
         entries "${dynamic}")
  set(needed "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[lib(olvt_[A-Za-z0-9_]+)\\.so\\]" "\\1" lib "${entry}")
    list(APPEND needed "${lib}")
  endforeach()
  list(SORT needed)
  set(expected ${declared})
  list(SORT expected)
  get_filename_component(base "${file}" NAME)
  if(NOT base STREQUAL "lib${name}.so")
    message(SEND_ERROR "${name}: built as ${base}, not lib${name}.so")
  elseif(NOT "${needed}" STREQUAL "${expected}")
    message(SEND_ERROR "${name}: NEEDED [${needed}], declared [${expected}]")
  else()
    message(STATUS "${name}: [${needed}]")
  endif()
  math(EXPR n "${checked} + 1")
  set(checked ${n} PARENT_SCOPE)
endfunction()

include("${MANIFEST}")
message(STATUS "${checked} deliverables checked")
if(checked EQUAL 0)
  message(FATAL_ERROR "no deliverables in ${MANIFEST}")
endif()
