# The rooms of the product: each folder below is one library, built on the rooms under it and
# blind to the ones above or beside it. From the top:
#
#   Kavrel/App       KavrelApp          the composition root: start, window wiring, quit, updates
#   Kavrel/Features  KavrelFeatures...  the screens: the window shell (Shell) over one room per area
#                                       (Dashboard, Recording, ...), each built on the shared
#                                       screen helpers (Shared) and blind to the other areas
#   Kavrel/Model     KavrelModel        AppModel and the environment, types and tasks the screens use
#   Kavrel/Native    KavrelNative       the desktop: panels, notices, D-Bus services, X11
#   Kavrel/DesignSystem, Kavrel/Copy    the design system; the text catalogue and the preferences file
#   Platform         Platform           sound server, encoder, session store, system log (no Qt)
#   KavrelCore       KavrelCore         the core (no Qt)
#
# A room's headers are found only through an include folder of its own in the build tree
# (rooms/<target>/<spelling>, a link to the source folder), which it hands to the rooms built
# on it. So `#include "Kavrel/Features/..."` in the model does not compile: the model's
# include path has no Kavrel/Features. Tests and benchmarks sit above every room and include
# from the source root.
#
# An include that names its file relative to the including one ("../") would reach around the
# walls, and so would one whose name a macro makes: every build refuses both in a room's files
# before it compiles the room (cmake/KavrelIncludeCheck.cmake, run again whenever one of them
# changes).

# kavrel_room(<target> <spelling> [DIR <folder>] [ON <lower rooms...>])
# Makes the room of <folder> (default: the current source folder) reachable as "<spelling>/..."
# for <target> and the targets that link it, links the rooms it is built on, and checks its
# includes on every build.
function(kavrel_room target spelling)
  cmake_parse_arguments(R "" "DIR" "ON" ${ARGN})
  if(NOT R_DIR)
    set(R_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()

  set(root "${CMAKE_BINARY_DIR}/rooms/${target}")
  cmake_path(GET spelling PARENT_PATH parent)
  file(MAKE_DIRECTORY "${root}/${parent}")
  file(CREATE_LINK "${R_DIR}" "${root}/${spelling}" SYMBOLIC)
  target_include_directories(${target} ${scope} "${root}")
  if(R_ON)
    target_link_libraries(${target} ${scope} ${R_ON})
  endif()

  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${R_DIR}/*.cpp" "${R_DIR}/*.hpp")
  set(checks "${CMAKE_BINARY_DIR}/room-walls")
  list(JOIN files "\n" lines)
  file(WRITE "${checks}/${target}Files.txt.new" "${lines}\n")
  configure_file("${checks}/${target}Files.txt.new" "${checks}/${target}Files.txt" COPYONLY)
  set(checker "${PROJECT_SOURCE_DIR}/cmake/KavrelIncludeCheck.cmake")
  add_custom_command(OUTPUT "${checks}/${target}Includes.checked"
    COMMAND "${CMAKE_COMMAND}" "-DROOM=${spelling}" "-DFILES=${checks}/${target}Files.txt" -P "${checker}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${checks}/${target}Includes.checked"
    DEPENDS ${files} "${checks}/${target}Files.txt" "${checker}"
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  add_custom_target(${target}Includes DEPENDS "${checks}/${target}Includes.checked")
  add_dependencies(${target} ${target}Includes)

  # What the room sees: itself and, through them, every room it is built on.
  set(sees ${target})
  foreach(lower IN LISTS R_ON)
    get_property(lower_sees GLOBAL PROPERTY KAVREL_ROOM_SEES_${lower})
    list(APPEND sees ${lower_sees})
  endforeach()
  list(REMOVE_DUPLICATES sees)
  set_property(GLOBAL PROPERTY KAVREL_ROOM_SEES_${target} ${sees})
  # One of its headers, for the check below.
  list(FILTER files INCLUDE REGEX "\\.hpp$")
  list(SORT files)
  list(GET files 0 sample)
  file(RELATIVE_PATH sample "${R_DIR}" "${sample}")
  set_property(GLOBAL PROPERTY KAVREL_ROOM_HEADER_${target} "${spelling}/${sample}")
  set_property(GLOBAL APPEND PROPERTY KAVREL_ROOMS ${target})
endfunction()

# kavrel_check_rooms(): once every room is made. Each room compiles a small file that fails
# when one of its own or its lower rooms' headers cannot be found, or when a header of any
# other room can: the walls are checked by every build.
function(kavrel_check_rooms)
  get_property(rooms GLOBAL PROPERTY KAVREL_ROOMS)
  foreach(room IN LISTS rooms)
    get_target_property(type ${room} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_property(sees GLOBAL PROPERTY KAVREL_ROOM_SEES_${room})
    set(text "// Made by the build (cmake/KavrelRooms.cmake): the include walls of ${room}.\n")
    foreach(other IN LISTS rooms)
      get_property(header GLOBAL PROPERTY KAVREL_ROOM_HEADER_${other})
      if(other IN_LIST sees)
        string(APPEND text "#if !__has_include(\"${header}\")\n"
                           "#error \"${room} cannot include ${header}, a header of its own or of a room it is built on\"\n#endif\n")
      else()
        string(APPEND text "#if __has_include(\"${header}\")\n"
                           "#error \"${room} can include ${header}, a header of a room above or beside it\"\n#endif\n")
      endif()
    endforeach()
    set(check "${CMAKE_BINARY_DIR}/room-walls/${room}Walls.cpp")
    file(WRITE "${check}.new" "${text}")
    configure_file("${check}.new" "${check}" COPYONLY)
    target_sources(${room} PRIVATE "${check}")
  endforeach()
endfunction()
