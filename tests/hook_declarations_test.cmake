# Every hook an application may replace is declared visible, defined by the
# hidden-visibility test and listed in the README. A hook is a weak
# definition (OLVT_ATTRIBUTE_WEAK) in a library source under olvt/. Each
# must have a declaration in an Olvet header, and every declaration of it
# in a header must carry OLVT_ATTRIBUTE_VISIBILITY_DEFAULT: a definition in
# code built with -fvisibility=hidden is exported only when the declaration
# it sees says so. tests/visibility/hidden_hooks_test.cc, built that way,
# defines each hook and checks that the libraries' calls reach it; the
# README's hook table names each.

# Reads `file` as one line of code: comments, preprocessor lines and string
# contents other than "C" are dropped, whitespace runs become one space,
# OLVT_INTERNAL_C_SYMBOL(name) becomes name, and the text is returned as a
# list of statements, split at ';', '{' and '}'.
function(read_statements out file)
  file(READ "${file}" text)
  string(REGEX REPLACE "\\\\\n" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" text "${text}")
  string(REGEX REPLACE "[][\\\\]" " " text "${text}")
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  string(REGEX REPLACE "OLVT_INTERNAL_C_SYMBOL\\( ?([A-Za-z0-9_]+) ?\\)" "\\1"
         text "${text}")
  string(REGEX REPLACE "[{}]" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The statements of `statements` that declare or define `name`: a run of
# type words (and `extern "C"`) ending with the name, then its parameter
# list, its initialiser or nothing.
function(declarations_of out name statements)
  set(found "")
  foreach(statement IN LISTS statements)
    if(statement MATCHES "^ ?return " OR statement MATCHES "^ ?using ")
      continue()
    endif()
    if(statement MATCHES
       "^ ?(extern (\"C\" )?)?([A-Za-z_][A-Za-z0-9_:<>]*[*&]* )+${name} ?([(=]|$)")
      string(STRIP "${statement}" statement)
      list(APPEND found "${statement}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/olvt/*.cc")
set(hooks "")
foreach(source IN LISTS sources)
  if(source MATCHES "(_test|_benchmark)\\.cc$" OR source MATCHES "/testing/")
    continue()
  endif()
  read_statements(statements "${SOURCE_DIR}/${source}")
  foreach(statement IN LISTS statements)
    string(REGEX MATCH "OLVT_ATTRIBUTE_WEAK [^(=]*[(=]" weak "${statement}")
    if(weak)
      string(REGEX MATCH "([A-Za-z0-9_]+) ?[(=]$" name "${weak}")
      list(APPEND hooks "${CMAKE_MATCH_1}")
      set(hook_source_${CMAKE_MATCH_1} "${source}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES hooks)
list(LENGTH hooks count)
if(count EQUAL 0)
  message(FATAL_ERROR "no weak hook definition found under ${SOURCE_DIR}/olvt")
endif()

file(GLOB_RECURSE headers RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/olvt/*.h")
set(header_statements "")
foreach(header IN LISTS headers)
  if(header MATCHES "/testing/")
    continue()
  endif()
  read_statements(statements "${SOURCE_DIR}/${header}")
  list(APPEND header_statements ${statements})
endforeach()
read_statements(test_statements
                "${SOURCE_DIR}/tests/visibility/hidden_hooks_test.cc")
file(READ "${SOURCE_DIR}/README.md" readme)

set(faults "")
foreach(hook IN LISTS hooks)
  declarations_of(declarations ${hook} "${header_statements}")
  if(NOT declarations)
    string(APPEND faults "${hook} (weak in ${hook_source_${hook}}) has no "
                         "declaration in a header\n")
  endif()
  foreach(declaration IN LISTS declarations)
    if(NOT declaration MATCHES "OLVT_ATTRIBUTE_VISIBILITY_DEFAULT ")
      string(APPEND faults "${hook} is declared without "
                           "OLVT_ATTRIBUTE_VISIBILITY_DEFAULT: ${declaration}\n")
    endif()
  endforeach()
  declarations_of(definitions ${hook} "${test_statements}")
  if(NOT definitions)
    string(APPEND faults "${hook} is not defined by "
                         "tests/visibility/hidden_hooks_test.cc\n")
  endif()
  string(FIND "${readme}" "${hook}" at)
  if(at EQUAL -1)
    string(APPEND faults "${hook} is not in the README's hook table\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "${faults}")
endif()
string(REPLACE ";" ", " list "${hooks}")
message(STATUS "${count} hooks, each declared visible: ${list}")
