vantry_fuzz(fuzz_quarry_blob ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_quarry_blob.cpp ${VANTRY_ROOT}/platform/quarry/src/blob_codec.cpp)
target_include_directories(fuzz_quarry_blob PRIVATE ${VANTRY_ROOT}/platform/quarry/include)
