# Runs examples/olvt_tour as the README and CI do, then as a user would try
# it: with flags that change what it shows, with the help words, and with a
# misspelt flag. Each run's exit status, standard output and standard error
# are checked.

# One line per block, in the tour's order: the component groups of the
# README's header table, with the Cord beside the rest of strings.
set(blocks base container crc debugging flags functional hash log numeric
    profiling random status strings cord synchronization time)

load_cache("${BUILD_DIR}" READ_WITH_PREFIX build_ CMAKE_CROSSCOMPILING_EMULATOR)

# tour(<args>...): runs the tour; sets rc, out and err.
function(tour)
  execute_process(
    COMMAND ${build_CMAKE_CROSSCOMPILING_EMULATOR} "${TOUR}" ${ARGN}
    RESULT_VARIABLE code OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(rc "${code}" PARENT_SCOPE)
  set(out "${stdout}" PARENT_SCOPE)
  set(err "${stderr}" PARENT_SCOPE)
endfunction()

function(expect what text regex)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${what} does not match '${regex}':\n${text}")
  endif()
endfunction()

function(expect_rc run want)
  if(NOT rc STREQUAL "${want}")
    message(FATAL_ERROR "${run} exited ${rc}, not ${want}:\n${out}\n${err}")
  endif()
endfunction()

# As CI runs it: exit 0 and exactly one line per block, each opening with
# its component's name.
tour()
expect_rc("the tour" 0)
string(REGEX REPLACE "\n$" "" lines "${out}")
string(REPLACE ";" "," lines "${lines}")
string(REPLACE "\n" ";" lines "${lines}")
set(labels "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[a-z]+: " label "${line}")
  string(REGEX REPLACE ": $" "" label "${label}")
  list(APPEND labels "${label}")
endforeach()
if(NOT labels STREQUAL blocks)
  message(FATAL_ERROR "the tour's lines are not one per block (${blocks}):\n"
          "${out}")
endif()
expect("the time line" "${out}" "\ntime: now [0-9-]+ [0-9:]+ UTC, a [A-Z][a-z]+day in UTC[ ,]")
# The platform has no symbolizer: the line says so rather than report a
# failed lookup.
expect("the debugging line" "${out}" "\ndebugging: [0-9]+ frames captured through backtrace\\(\\), symbol names not available here, ")
expect("the tour's log" "${err}" "the tour starts with 0 positional")
if(err MATCHES "verbose lines are on")
  message(FATAL_ERROR "a verbose line without --v:\n${err}")
endif()

# The flags choose what the blocks show; --v=1 adds the verbose records.
tour(--zone=Asia/Tokyo --threads=3 --v=1 extra)
expect_rc("the tour with flags" 0)
expect("the flags line" "${out}" "\nflags: [^\n]* threads=3 v=1 zone=Asia/Tokyo\n")
expect("the time line" "${out}" "\ntime: now [0-9-]+ [0-9:]+ JST, a [A-Z][a-z]+day in Asia/Tokyo[ ,]")
expect("the synchronization line" "${out}" "\nsynchronization: 3 threads counted to 3000 ")
expect("the log line" "${out}" "\nlog: 2 INFO record")
expect("the tour's log" "${err}" "the tour starts with 1 positional")
expect("the tour's log" "${err}" "verbose lines are on \\(--v=1\\)")
expect("the tour's log" "${err}" "left the barrier last")

# The help words print to standard output and end with exit status 1.
tour(--help)
expect_rc("--help" 1)
expect("--help" "${out}" "A tour of Olvet: one line per public component")
expect("--help" "${out}" "--zone \\(the time zone the time block shows")
expect("--help" "${out}" "--threads ")
# The file as the reader knows it, not the build machine's path to it.
expect("--help" "${out}" "\n  Flags from examples/tour.cc:\n")
tour(--helpfull)
expect_rc("--helpfull" 1)
expect("--helpfull" "${out}" "--zone \\(the time zone ")
tour(--version)
expect_rc("--version" 0)
expect("--version" "${out}" "^olvt_tour\n$")

# A misspelt flag is refused with a hint, before any block runs.
tour(--zon=Asia/Tokyo)
expect_rc("a misspelt flag" 1)
expect("a misspelt flag" "${err}"
       "ERROR: Unknown command line flag 'zon'. Did you mean: zone \\?")
if(NOT out STREQUAL "")
  message(FATAL_ERROR "blocks ran after a misspelt flag:\n${out}")
endif()
message(STATUS "${out}")
