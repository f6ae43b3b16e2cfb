# The key file: layout, tampering, bounds, the older formats, and a fuzz target on the reader.
set(key_file_sources ${VANTRY_ROOT}/wire/key_file_format.cpp ${VANTRY_ROOT}/platform/sigilon/src/core.cpp
  ${VANTRY_ROOT}/platform/sigilon/src/curve25519.cpp)
vantry_native_test(native_key_file ${CMAKE_CURRENT_SOURCE_DIR}/key_file_test.cpp ${key_file_sources})
target_include_directories(native_key_file PRIVATE ${vantry_wire_include} ${VANTRY_ROOT}/platform/sigilon/include)
target_link_libraries(native_key_file PRIVATE gcrypt)
vantry_fuzz(fuzz_key_file ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_key_file.cpp ${key_file_sources})
target_include_directories(fuzz_key_file PRIVATE ${vantry_wire_include} ${VANTRY_ROOT}/platform/sigilon/include)
target_link_libraries(fuzz_key_file PRIVATE gcrypt)
