# The room include check (cmake/KavrelIncludeCheck.cmake) over a table of small files: each case
# is one file of a room, and whether the check must refuse it.
#   cmake -DCHECK=<KavrelIncludeCheck.cmake> -DWORK=<empty folder to write in> -P IncludeCheckTest.cmake

if(NOT CHECK OR NOT WORK)
  message(FATAL_ERROR "IncludeCheckTest: CHECK and WORK are required")
endif()

# name | refused | the file's text ("\n" ends a line, "<semicolon>" stands for ";")
set(cases
  "plain|no|#include \"Kavrel/Model/AppModel.hpp\"\n#include <vector>\n"
  "dots in a name|no|#include \"a..b/c.hpp\"\n#include <x/..y.hpp>\n"
  "commented out|no|// #include \"../Features/Dashboard/DashboardView.hpp\"\n"
  "a comment after the include|no|#include <vector>  // one<semicolon> two [three]\n#include \"x.hpp\"\n"
  "upwards in quotes|yes|#include \"../Features/Dashboard/DashboardView.hpp\"\n"
  "upwards in angle brackets|yes|#include <../Features/Dashboard/DashboardView.hpp>\n"
  "upwards in the middle|yes|#include \"Kavrel/Model/../Features/Dashboard/DashboardView.hpp\"\n"
  "indented and spaced|yes|  #  include \"../x.hpp\"\n"
  "continued over two lines|yes|#include \\\n    \"../x.hpp\"\n"
  "include_next|yes|#include_next \"../x.hpp\"\n"
  "through a macro|yes|#define ELSEWHERE \"../Features/Dashboard/DashboardView.hpp\"\n#include ELSEWHERE\n"
  "through a function-like macro|yes|#define HEADER(name) <name.hpp>\n#include HEADER(vector)\n")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(wrong)
set(index 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 refused)
  list(GET fields 2 text)
  math(EXPR index "${index} + 1")
  set(source "${WORK}/case${index}.hpp")
  string(REPLACE "\\n" "\n" text "${text}")
  string(REPLACE "<semicolon>" ";" text "${text}")
  file(WRITE "${source}" "${text}")
  file(WRITE "${WORK}/case${index}.files" "${source}\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOM=Kavrel/Model "-DFILES=${WORK}/case${index}.files" -P "${CHECK}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status EQUAL 0)
    set(was no)
  else()
    set(was yes)
    # A refusal names the file it refused.
    string(FIND "${output}" "${source}" named)
    if(named EQUAL -1)
      list(APPEND wrong "${name}: refused without naming the file:\n${output}")
    endif()
  endif()
  if(NOT was STREQUAL refused)
    list(APPEND wrong "${name}: refused ${was}, expected ${refused}\n${output}")
  endif()
endforeach()

if(wrong)
  list(JOIN wrong "\n" lines)
  message(FATAL_ERROR "${lines}")
endif()
message(STATUS "${index} cases as expected")
