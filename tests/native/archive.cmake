# The archive's reply format: bounds on counts, chunk sizes and lengths.
set(archive_format_sources ${VANTRY_ROOT}/wire/archive_format.cpp
  ${VANTRY_ROOT}/platform/tether/src/stream_codec.cpp)
vantry_native_test(native_archive_format ${CMAKE_CURRENT_SOURCE_DIR}/archive_format_test.cpp ${archive_format_sources})
target_include_directories(native_archive_format PRIVATE ${vantry_wire_include} ${VANTRY_ROOT}/platform/tether/include)
vantry_fuzz(fuzz_archive_reply ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_archive_reply.cpp ${archive_format_sources})
target_include_directories(fuzz_archive_reply PRIVATE ${vantry_wire_include} ${VANTRY_ROOT}/platform/tether/include)
