set(file_box_sources ${VANTRY_ROOT}/platform/sigilon/src/filebox.cpp ${VANTRY_ROOT}/platform/sigilon/src/blob.cpp
  ${VANTRY_ROOT}/platform/sigilon/src/core.cpp
  ${VANTRY_ROOT}/platform/sigilon/src/curve25519.cpp ${VANTRY_ROOT}/platform/sigilon/src/keycache.cpp)
vantry_native_test(native_file_box ${CMAKE_CURRENT_SOURCE_DIR}/file_box_test.cpp ${file_box_sources})
target_include_directories(native_file_box PRIVATE ${VANTRY_ROOT}/platform/sigilon/include)
target_link_libraries(native_file_box PRIVATE gcrypt)
vantry_fuzz(fuzz_file_box ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_file_box.cpp ${file_box_sources})
target_include_directories(fuzz_file_box PRIVATE ${VANTRY_ROOT}/platform/sigilon/include)
target_link_libraries(fuzz_file_box PRIVATE gcrypt)
