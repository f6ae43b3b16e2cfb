vantry_fuzz(fuzz_packed_text ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_packed_text.cpp ${VANTRY_ROOT}/tessel/src/packed_text.cpp)
target_include_directories(fuzz_packed_text PRIVATE ${VANTRY_ROOT}/tessel/include)
