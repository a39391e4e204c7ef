# Helpers that keep the per-folder CMake files short: sources are picked up by folder,
# so adding a file pair needs no edit here.

# kavrel_sources(<var> <dir>): every .cpp below <dir>.
function(kavrel_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# kavrel_test(<name> DIR <dir> LABEL <label> LIBS <libs...> [ENV <VAR=value...>])
# One GoogleTest executable from every .cpp below <dir>, registered with ctest under <label>.
# A folder with its own main.cpp (Qt tests need a QApplication) does not get gtest_main.
function(kavrel_test name)
  cmake_parse_arguments(T "" "DIR;LABEL" "LIBS;ENV" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${T_DIR}/*.cpp")
  if(NOT found)
    return()
  endif()
  add_executable(${name} ${found})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  if(NOT EXISTS "${T_DIR}/main.cpp")
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "${T_ENV}"
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endfunction()
