# The capture trace replay refuses a trace with a line it cannot read: an error on standard error
# that names the line, and status 2, never a crash or an exception.
#   cmake -DREPLAY=<CaptureTraceReplay> -DFOLDER=<scratch folder> -P CorruptTraceTest.cmake

if(NOT REPLAY OR NOT FOLDER)
  message(FATAL_ERROR "CorruptTraceTest: REPLAY and FOLDER are required")
endif()
file(MAKE_DIRECTORY "${FOLDER}")

# Each case: a capture's start, one good arrival, then the line that is wrong (line 3).
set(corrupt_lines
  "r 12.5 18446744073709551614 x 240"
  "r 12.5 18446744073709551614 12.4"
  "r 12.5 18446744073709551614 1e-310 240"
  "r 1e-310 18446744073709551614 12.4 240"
  "r 12.5 18446744073709551614 1e400 240"
  "a 18446744073709551614 1e-310 480"
  "q 1e-310 18446744073709551614"
  "r 12.5"
  "a 18446744073709551614 12.5"
  "a 18446744073709551614 12.5 480 7"
  "a 18446744073709551614 12.5 99999999999"
  "a -3 12.5 480"
  "q 12.5 microphone"
  "q twelve 18446744073709551614"
  "c"
  "x 12.5 1 2")
set(wrong)
set(index 0)
foreach(line IN LISTS corrupt_lines)
  math(EXPR index "${index} + 1")
  set(trace "${FOLDER}/corrupt-${index}.trace")
  file(WRITE "${trace}" "c 10.000000\na 18446744073709551614 10.020000 960\n${line}\n")
  execute_process(COMMAND "${REPLAY}" "${trace}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 60)
  if(NOT status STREQUAL "2" OR NOT err MATCHES "line 3 of")
    list(APPEND wrong "\"${line}\": status ${status}\n${out}${err}")
  endif()
endforeach()

# A good trace still plays.
set(trace "${FOLDER}/good.trace")
file(WRITE "${trace}" "c 10.000000\na 18446744073709551614 10.020000 960\nq 10.5 18446744073709551614\n"
                      "r 10.6 18446744073709551614 -\nr 10.6 18446744073709551614 10.1 480\n")
execute_process(COMMAND "${REPLAY}" "${trace}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 60)
if(NOT status STREQUAL "0")
  list(APPEND wrong "a good trace: status ${status}\n${out}${err}")
endif()

if(wrong)
  list(JOIN wrong "\n\n" listed)
  message(FATAL_ERROR "corrupt trace lines answered wrongly:\n\n${listed}")
endif()
