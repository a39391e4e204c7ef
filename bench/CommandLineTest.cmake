# Every benchmark's command line: "--help" prints its usage and ends with status 0; a bad argument
# ends with an error and the usage on standard error and status 2, never with a crash.
#   cmake "-DPROGRAMS=<program>|<bad arguments, joined by commas>!..." -P CommandLineTest.cmake

if(NOT PROGRAMS)
  message(FATAL_ERROR "CommandLineTest: PROGRAMS is required")
endif()
string(REPLACE "!" ";" PROGRAMS "${PROGRAMS}")

set(wrong)
foreach(entry IN LISTS PROGRAMS)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 program)
  list(GET fields 1 bad)
  string(REPLACE "," ";" bad "${bad}")
  get_filename_component(name "${program}" NAME)

  execute_process(COMMAND "${program}" --help RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 120)
  if(NOT status STREQUAL "0" OR NOT out MATCHES "usage:")
    list(APPEND wrong "${name} --help: status ${status}\n${out}${err}")
  endif()

  string(REPLACE ";" " " shown "${bad}")
  execute_process(COMMAND "${program}" ${bad} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 120)
  if(NOT status STREQUAL "2" OR NOT err MATCHES "usage:")
    list(APPEND wrong "${name} ${shown}: status ${status}\n${out}${err}")
  endif()
endforeach()

if(wrong)
  list(JOIN wrong "\n\n" listed)
  message(FATAL_ERROR "command lines answered wrongly:\n\n${listed}")
endif()
