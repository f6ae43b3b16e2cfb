# The second build of this folder with clang++ and libFuzzer: its fuzz
# targets are what the *_libfuzzer tests run. It is built after this build's
# own targets, with a job count of its own (ninja passes none down).
find_program(VANTRY_CLANGXX NAMES clang++ clang++-14)
if(NOT DEFINED VANTRY_CLANGXX_FUZZER)
  set(probe ${CMAKE_BINARY_DIR}/libfuzzer-probe)
  file(WRITE ${probe}/probe.cpp
    "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  set(probe_rc 1)
  if(VANTRY_CLANGXX)
    execute_process(COMMAND ${VANTRY_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe}/probe.cpp -o ${probe}/probe
      RESULT_VARIABLE probe_rc OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT probe_rc EQUAL 0)
    message(FATAL_ERROR "clang++ with libFuzzer is needed for the fuzz tests (Debian: clang, libclang-rt-14-dev; "
      "scripts/setup.sh installs them), or configure with -DVANTRY_LIBFUZZER=OFF")
  endif()
  set(VANTRY_CLANGXX_FUZZER ON CACHE INTERNAL "clang++ links libFuzzer")
endif()

include(ExternalProject)
ExternalProject_Add(libfuzzer_targets
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/libfuzzer
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${VANTRY_CLANGXX} -DVANTRY_FUZZ_ENGINE=libfuzzer
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j ${VANTRY_LIBFUZZER_JOBS}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")
get_property(native_targets GLOBAL PROPERTY vantry_native_targets)
add_dependencies(libfuzzer_targets ${native_targets})
