# Tests run under Wine through the emulator wrapper; scripts/test.sh
# prepares the prefix and runs the tests in shards (tests/harness/shards.sh),
# each with its own prefix copy, wineserver and screen.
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

# vantry_test(NAME SOURCES... [LIBS ...] [GUI] [ACTIVATES] [SPLIT] [TIMEOUT s])
# One executable per module, many cases in it; GUI marks tests that open
# windows, ACTIVATES those that show and activate them: they take the
# foreground from each other, so they run one at a time on a screen
# (gui_activation). SPLIT runs the program as one ctest entry per gtest
# suite (see vantry_split_test), so that its suites run side by side.
function(vantry_test name)
  cmake_parse_arguments(T "GUI;ACTIVATES;SPLIT" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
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
  if(T_SPLIT)
    # After the rest of the folder's file: the parts take the properties it sets.
    # A deferred call reads its arguments when it runs: they are written out now.
    string(REPLACE ";" "]] [[" quoted "${sources}")
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vantry_split_test [[${name}]] [[${quoted}]])")
  endif()
  # The folder's tests go into shards at its end, after every split.
  cmake_language(DEFER CANCEL_CALL vantry_shards)
  cmake_language(DEFER ID vantry_shards CALL vantry_shard_folder)
endfunction()

# The suites a test program's sources define (in SUITES) and the gtest
# filter of each (in FILTER_<suite>): "Suite.*", with "*/Suite.*" for a
# parameterised suite (its instances are named PREFIX/Suite). Read at
# configure time; an edited source configures again.
macro(vantry_test_suites)
  set(suites "")
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT abs MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${abs})
    file(STRINGS ${abs} lines REGEX "^[ \t]*TEST(_F|_P)?[ \t]*\\([ \t]*[A-Za-z_][A-Za-z0-9_]*")
    foreach(line ${lines})
      string(REGEX MATCH "^[ \t]*TEST(_F|_P)?[ \t]*\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)" m "${line}")
      set(suite ${CMAKE_MATCH_2})
      if(CMAKE_MATCH_1 STREQUAL "_P")
        set(filter "*/${suite}.*")
      else()
        set(filter "${suite}.*")
      endif()
      if(NOT suite IN_LIST suites)
        list(APPEND suites ${suite})
        set(FILTER_${suite} "")
      endif()
      if(NOT filter IN_LIST FILTER_${suite})
        list(APPEND FILTER_${suite} ${filter})
      endif()
    endforeach()
  endforeach()
endmacro()

# One ctest entry NAME.SUITE per suite, each with the properties of NAME;
# NAME itself keeps whatever no suite filter names (nothing, unless a test
# is written in a way the reading above does not see).
function(vantry_split_test name)
  vantry_test_suites(${ARGN})
  set(copied ENVIRONMENT LABELS TIMEOUT FIXTURES_REQUIRED RESOURCE_LOCK WORKING_DIRECTORY)
  set(all "")
  foreach(suite ${suites})
    string(REPLACE ";" ":" filter "${FILTER_${suite}}")
    list(APPEND all ${FILTER_${suite}})
    add_test(NAME ${name}.${suite} COMMAND ${name} --gtest_color=no "--gtest_filter=${filter}")
    foreach(p ${copied})
      get_test_property(${name} ${p} v)
      if(v)
        set_property(TEST ${name}.${suite} PROPERTY ${p} "${v}")
      endif()
    endforeach()
  endforeach()
  if(all)
    string(REPLACE ";" ":" rest "${all}")
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${rest}")
  endif()
endfunction()

# The shards (tests/harness/shards.sh): every Wine test of the folder takes
# a slot of a shard ("shard"), or, when it holds a lock, the one place of a
# shard's lane ("lane") instead. The locks guard what a prefix, its
# wineserver and its screen have once (the foreground, the single-instance
# event, the product's registry key), so a lane per shard stands for them:
# tests that hold one never meet in a shard, and each runs beside the
# shard's others as it ran beside the others before. Without the
# resource file ctest ignores the groups, and the tests run on the configured
# prefix one after another or side by side as asked. vantry_test calls it
# at the end of its folder; a folder of other Wine tests calls it last.
function(vantry_shard_folder)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t ${tests})
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "VANTRY_SHARDS=${CMAKE_BINARY_DIR}/shards")
    get_test_property(${t} LABELS labels)
    if(NOT labels MATCHES "(^|;)wine(;|$)")
      continue()
    endif()
    get_test_property(${t} RESOURCE_LOCK locks)
    if(locks)
      set_property(TEST ${t} PROPERTY RESOURCE_GROUPS lane:1)
      set_property(TEST ${t} PROPERTY RESOURCE_LOCK)
    else()
      set_property(TEST ${t} PROPERTY RESOURCE_GROUPS shard:1)
    endif()
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT
      "VANTRY_SHARD_BASE=${VANTRY_WINEPREFIX}" "VANTRY_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  endforeach()
endfunction()
