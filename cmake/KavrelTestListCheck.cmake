# Fails when a test program does not list every test its sources define, so that no test can
# drop out of a run unseen. Run as a test of its own:
#   cmake -DPROGRAM=<test program> -DSOURCES=<file naming its sources, one a line> -P KavrelTestListCheck.cmake
#
# A source defines a test with TEST, TEST_F or TEST_P at the start of a line; tests whose name
# starts with DISABLED_ never run and are left out on both sides. The program's own list
# (--gtest_list_tests) names a parameterised test once per value ("Values/Suite." and "Name/0"):
# each counts as its suite and name.

if(NOT PROGRAM OR NOT SOURCES)
  message(FATAL_ERROR "KavrelTestListCheck: PROGRAM and SOURCES are required")
endif()

set(identifier "[A-Za-z_][A-Za-z0-9_]*")
set(space "[ \t\r\n]*")
file(STRINGS "${SOURCES}" source_files)
set(defined)
foreach(source IN LISTS source_files)
  file(READ "${source}" text)
  # Only definitions at the start of a line count: a mention in a comment or a string does not.
  string(REGEX MATCHALL "(^|\n)[ \t]*TEST(_F|_P)?\\(${space}${identifier}${space},${space}${identifier}${space}\\)"
         found "${text}")
  foreach(definition IN LISTS found)
    string(REGEX REPLACE ".*\\(${space}(${identifier})${space},${space}(${identifier})${space}\\)" "\\1.\\2"
           name "${definition}")
    if(NOT name MATCHES "(^|\\.)DISABLED_")
      list(APPEND defined "${name}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES defined)

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${errors}")
endif()

set(listed)
set(suite)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*" "" line "${line}")  # "# GetParam() = ..." and "# TypeParam = ..."
  if(line MATCHES "^(${identifier}/)?(${identifier})\\.$")
    set(suite "${CMAKE_MATCH_2}")
  elseif(line MATCHES "^  (${identifier})(/.*)?$" AND suite)
    set(name "${suite}.${CMAKE_MATCH_1}")
    if(NOT name MATCHES "(^|\\.)DISABLED_")
      list(APPEND listed "${name}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES listed)

set(missing ${defined})
if(listed)
  list(REMOVE_ITEM missing ${listed})
endif()
set(unknown ${listed})
if(defined)
  list(REMOVE_ITEM unknown ${defined})
endif()
list(LENGTH defined defined_count)
list(LENGTH listed listed_count)
if(missing OR unknown)
  set(text "${PROGRAM} lists ${listed_count} tests, its sources define ${defined_count}.\n")
  if(missing)
    list(JOIN missing "\n  " names)
    string(APPEND text "Defined but not listed, so they would not run:\n  ${names}\n")
  endif()
  if(unknown)
    list(JOIN unknown "\n  " names)
    string(APPEND text "Listed but not found in the sources (define each test with TEST, TEST_F or TEST_P "
                       "at the start of a line):\n  ${names}\n")
  endif()
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${PROGRAM}: all ${listed_count} tests listed")
