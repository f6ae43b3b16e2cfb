# Tests run under Wine through the emulator wrapper; tests/harness/run-tests.sh
# prepares the prefix and keeps one wineserver (and Xvfb) up for the whole run.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/harness/wine-run.sh)
set(VANTRY_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of the tests")

# The emulator stops a hung program a little before ctest would, so that
# its output up to the hang is kept in the log.
function(vantry_inner_timeout out ctest_timeout)
  math(EXPR t "${ctest_timeout} - 15")
  if(t LESS 10)
    set(t 10)
  endif()
  set(${out} ${t} PARENT_SCOPE)
endfunction()

# vantry_test(NAME SOURCES... [LIBS ...] [GUI] [ACTIVATES] [TIMEOUT s])
# One executable per module, many cases in it; GUI marks tests that open
# windows, ACTIVATES those that show and activate them: they take the
# foreground from each other, so they run one at a time (gui_activation).
function(vantry_test name)
  cmake_parse_arguments(T "GUI;ACTIVATES" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set(labels wine)
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  vantry_inner_timeout(inner ${T_TIMEOUT})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}"
    ENVIRONMENT "WINEPREFIX=${VANTRY_WINEPREFIX};VANTRY_TEST_TIMEOUT=${inner}")
  if(T_ACTIVATES)
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK gui_activation)
  endif()
endfunction()
