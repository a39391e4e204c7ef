# Refuses an include in a room that could reach around its walls (cmake/KavrelRooms.cmake). Run by
# every build before the room compiles, over the room's files:
#   cmake -DROOM=<spelling> -DFILES=<file naming the room's files, one a line> -P KavrelIncludeCheck.cmake
#
# Refused:
#   - a relative path upwards ("../x.hpp", <../x.hpp>): it is found next to the including file,
#     so it reaches any folder of the checkout whatever the room's include path says;
#   - an include whose name is not written in it (`#include SOME_MACRO`): the name the
#     preprocessor makes of it may be any of the above, and only the compiler would know.
# A directive continued over several lines (a backslash at the end of a line) counts as one line.

if(NOT ROOM OR NOT FILES)
  message(FATAL_ERROR "KavrelIncludeCheck: ROOM and FILES are required")
endif()

file(STRINGS "${FILES}" room_files)
set(refused)
foreach(path IN LISTS room_files)
  file(READ "${path}" text)
  # Join continued lines, then look at every directive that includes a file (with the characters
  # that CMake's lists treat specially set aside).
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REGEX REPLACE "\\\\\r?\n" " " text "${text}")
  string(REGEX MATCHALL "(^|\n)[ \t]*#[ \t]*(include_next|include|import)[^\n]*" directives "${text}")
  foreach(directive IN LISTS directives)
    string(REGEX REPLACE "^\n?[ \t]*#[ \t]*(include_next|include|import)[ \t]*" "" name "${directive}")
    string(STRIP "${name}" name)
    string(REGEX MATCH "^(\"[^\"]*\"|<[^>]*>)" literal "${name}")
    if(NOT literal STREQUAL "")
      if(literal MATCHES "(^[\"<]|[/\\\\])\\.\\.[/\\\\]")
        list(APPEND refused "${path}: ${name} (a path through \"../\")")
      endif()
    else()
      list(APPEND refused "${path}: ${name} (the file is not named in the include)")
    endif()
  endforeach()
endforeach()

if(refused)
  list(JOIN refused "\n  " lines)
  message(FATAL_ERROR "Include another room's headers as \"${ROOM}/...\"-style paths, written out in the "
                      "#include itself, never through \"../\" or a macro:\n  ${lines}")
endif()
