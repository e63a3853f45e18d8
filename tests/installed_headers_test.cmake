# Installs the build into a fresh prefix, then compiles every installed
# header on its own against that prefix: a translation unit that includes
# the header twice and nothing else, so that each header brings what it
# uses and is guarded against a second inclusion.
#
# With CONSUMER_COMPILERS (name|path|name|path...), it then compiles, with
# each of those compilers, one unit that includes every public header (the
# installed ones outside internal/) with -I, as an embedding project
# includes them, once under -fno-exceptions and once under a strict warning
# set.

cmake_policy(SET CMP0057 NEW)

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

if(NOT CONSUMER_COMPILERS)
  return()
endif()
set(public "")
foreach(header IN LISTS headers)
  if(NOT header MATCHES "/internal/")
    list(APPEND public "${header}")
  endif()
endforeach()
set(settings
  no_exceptions "-fno-exceptions"
  strict_warnings
  "-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Werror")
string(REPLACE "|" ";" compilers "${CONSUMER_COMPILERS}")
set(commands "")
set(runs "")
while(compilers)
  list(POP_FRONT compilers name path)
  if(NOT path)
    message(STATUS "${name} not found: its public-header units skipped")
    continue()
  endif()
  set(pairs ${settings})
  while(pairs)
    list(POP_FRONT pairs setting flags)
    set(text "")
    foreach(header IN LISTS public)
      string(APPEND text "#include \"${header}\"\n")
    endforeach()
    set(unit "${WORK_DIR}/public_${setting}_${name}.cc")
    file(WRITE "${unit}" "${text}")
    separate_arguments(flag_list UNIX_COMMAND "${flags}")
    set(command "${path}" -std=c++17 -fsyntax-only ${flag_list}
                "-I${prefix}/include" "${unit}")
    list(APPEND commands COMMAND ${command})
    string(REPLACE ";" "|" command "${command}")
    list(APPEND runs "${name} ${setting}" "${command}")
  endwhile()
endwhile()
# The units compile at the same time; a failing one is compiled again alone
# for its own messages.
execute_process(${commands} RESULTS_VARIABLE results ERROR_QUIET)
set(failures "")
foreach(rc IN LISTS results)
  list(POP_FRONT runs what command)
  if(NOT rc EQUAL 0)
    string(REPLACE "|" ";" command "${command}")
    execute_process(COMMAND ${command} ERROR_VARIABLE err OUTPUT_QUIET)
    string(APPEND failures "\n${what}:\n${err}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "public headers that do not compile as a consumer "
                      "includes them:${failures}")
endif()
list(LENGTH public public_count)
message(STATUS "${public_count} public headers compile under -fno-exceptions "
               "and the strict warnings")
