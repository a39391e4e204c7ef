# Helpers that keep the per-folder CMake files short: sources are picked up by folder,
# so adding a file pair needs no edit here.

# kavrel_sources(<var> <dir>): every .cpp below <dir>.
function(kavrel_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# kavrel_test(<name> DIR <dir> LABEL <label> LIBS <libs...> [MAIN <lib>] [LOCK <resource>] [ENV <VAR=value...>])
# Tests that share a LOCK never run at the same time.
# One GoogleTest executable from every .cpp below <dir> (with the headers beside them, so that
# AUTOMOC sees their QObjects where it is on), registered with ctest under <label>.
# A folder with its own main.cpp uses it; otherwise MAIN names the library with the main
# (the widget tests' one makes their QApplication), or gtest_main.
function(kavrel_test name)
  cmake_parse_arguments(T "" "DIR;LABEL;PCH;MAIN;LOCK" "LIBS;ENV" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${T_DIR}/*.cpp")
  if(NOT found)
    return()
  endif()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${T_DIR}/*.hpp")
  add_executable(${name} ${found} ${headers})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  if(EXISTS "${T_DIR}/main.cpp")
  elseif(T_MAIN)
    target_link_libraries(${name} PRIVATE ${T_MAIN})
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(T_PCH STREQUAL "qt")
    kavrel_precompile(${name} test-qt ${KAVREL_PCH_STANDARD} ${KAVREL_PCH_QT} ${KAVREL_PCH_TEST})
  elseif(T_PCH STREQUAL "core")
    kavrel_precompile(${name} test-core ${KAVREL_PCH_STANDARD} ${KAVREL_PCH_TEST})
  endif()
  set(properties LABELS ${T_LABEL})
  if(T_ENV)
    list(APPEND properties ENVIRONMENT "${T_ENV}")
  endif()
  # Under ThreadSanitizer the project's suppressions (tests/ThreadSanitizer.supp) are added to
  # whatever options the run sets.
  if(KAVREL_SANITIZE STREQUAL "thread")
    list(APPEND properties ENVIRONMENT_MODIFICATION
         "TSAN_OPTIONS=string_append::suppressions=${PROJECT_SOURCE_DIR}/tests/ThreadSanitizer.supp")
  elseif(KAVREL_SANITIZE STREQUAL "address")
    # And the leak checker's (tests/LeakSanitizer.supp) under AddressSanitizer.
    list(APPEND properties ENVIRONMENT_MODIFICATION
         "LSAN_OPTIONS=string_append::suppressions=${PROJECT_SOURCE_DIR}/tests/LeakSanitizer.supp")
  endif()
  set(list_check_properties ${properties})
  if(T_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_LOCK})
  endif()
  # The tests are listed once, right after the program is linked; a listing that fails or
  # takes too long fails the build instead of leaving tests out of the run.
  gtest_discover_tests(${name}
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE POST_BUILD)
  # And every run checks that the program still lists every test its sources define.
  list(JOIN found "\n" source_lines)
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${name}.sources" "${source_lines}\n")
  add_test(NAME ${name}.ListsEveryTest
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}>
                   -DSOURCES=${CMAKE_CURRENT_BINARY_DIR}/${name}.sources
                   -P ${PROJECT_SOURCE_DIR}/cmake/KavrelTestListCheck.cmake)
  set_tests_properties(${name}.ListsEveryTest PROPERTIES ${list_check_properties})
endfunction()

# Precompiled headers: the heavy headers every file of a group includes are compiled once per
# group. The first target of a group builds the header, the later ones reuse it; all of a group
# share their compile flags. Off: with GCC, reading the large header into every file cost more
# than it saved, and the batched (unity) compiles already parse the headers once a batch.
option(KAVREL_PRECOMPILED_HEADERS "Precompile the common heavy headers" OFF)
set(KAVREL_PCH_STANDARD <string> <string_view> <vector> <map> <memory> <functional> <optional> <expected>
    <mutex> <chrono> <filesystem> <nlohmann/json.hpp>)
set(KAVREL_PCH_QT <QObject> <QString> <QWidget> <QPainter> <QPointer> <QTimer> <QVBoxLayout> <QHBoxLayout>)
set(KAVREL_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# kavrel_precompile(<target> <group> <headers...>)
function(kavrel_precompile target group)
  if(NOT KAVREL_PRECOMPILED_HEADERS)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY KAVREL_PCH_OWNER_${group})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY KAVREL_PCH_OWNER_${group} ${target})
  endif()
endfunction()
