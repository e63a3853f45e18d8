# Installs the build into a fresh prefix, then compiles every installed
# header on its own against that prefix: a translation unit that includes
# the header twice and nothing else, so that each header brings what it
# uses and is guarded against a second inclusion.

set(prefix "${WORK_DIR}/prefix")
set(units "${WORK_DIR}/units")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${units}")

include("${CMAKE_CURRENT_LIST_DIR}/run_step.cmake")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

file(GLOB_RECURSE headers RELATIVE "${prefix}/include" "${prefix}/include/*.h")
list(LENGTH headers count)
if(count EQUAL 0)
  message(FATAL_ERROR "no headers installed under ${prefix}/include")
endif()

# Compiles the units of `batch` at the same time (execute_process runs its
# commands concurrently) and reports each one that fails.
set(failures "")
function(compile_batch)
  set(commands "")
  foreach(header IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "${header}" unit)
    set(unit "${units}/${unit}.cc")
    file(WRITE "${unit}" "#include \"${header}\"\n#include \"${header}\"\n")
    list(APPEND commands COMMAND "${CXX_COMPILER}" -std=c++17 -fsyntax-only
         -Wall -Wextra -Werror "-I${prefix}/include" "${unit}")
  endforeach()
  execute_process(${commands} RESULTS_VARIABLE results ERROR_VARIABLE err)
  set(i 0)
  foreach(header IN LISTS ARGN)
    list(GET results ${i} rc)
    if(NOT rc EQUAL 0)
      set(failures "${failures}\n${header}" PARENT_SCOPE)
      set(err_all "${err_all}${err}" PARENT_SCOPE)
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
endfunction()

set(batch "")
set(err_all "")
foreach(header IN LISTS headers)
  list(APPEND batch "${header}")
  list(LENGTH batch n)
  if(n EQUAL 4)
    compile_batch(${batch})
    set(batch "")
  endif()
endforeach()
if(batch)
  compile_batch(${batch})
endif()

if(failures)
  message(FATAL_ERROR "installed headers that do not compile on their own:"
                      "${failures}\n\n${err_all}")
endif()
message(STATUS "${count} installed headers compile on their own")
