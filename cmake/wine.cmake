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

# vantry_test_fixture(LIB SOURCE [LIBS ...]): a fixture that several test
# programs compile is built once; vantry_test links LIB instead of SOURCE.
# An object library, so that what the source registers by itself (a global
# test environment, say) is in every program as when it was compiled in.
function(vantry_test_fixture lib source)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  get_filename_component(source ${source} ABSOLUTE)
  get_filename_component(dir ${source} DIRECTORY)
  add_library(${lib} OBJECT ${source})
  target_include_directories(${lib} PUBLIC ${dir})
  target_link_libraries(${lib} PUBLIC ${F_LIBS} GTest::gtest)
  set_property(GLOBAL PROPERTY "vantry_fixture:${source}" ${lib})
endfunction()

# vantry_test(NAME SOURCES... [LIBS ...] [GUI] [ACTIVATES] [TIMEOUT s])
# One executable per module, many cases in it; GUI marks tests that open
# windows, ACTIVATES those that show and activate them: they take the
# foreground from each other, so they run one at a time (gui_activation).
function(vantry_test name)
  cmake_parse_arguments(T "GUI;ACTIVATES" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  set(sources "")
  set(fixtures "")
  foreach(src ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_property(fixture GLOBAL PROPERTY "vantry_fixture:${abs}")
    if(fixture)
      list(APPEND fixtures ${fixture})
    else()
      list(APPEND sources ${src})
    endif()
  endforeach()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${fixtures} ${T_LIBS} GTest::gtest GTest::gtest_main)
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
