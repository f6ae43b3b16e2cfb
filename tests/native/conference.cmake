set(conference_format_sources ${VANTRY_ROOT}/wire/conference_format.cpp
  ${VANTRY_ROOT}/wire/conf_store_format.cpp ${VANTRY_ROOT}/platform/tether/src/stream_codec.cpp)
set(conference_format_includes ${vantry_wire_include} ${VANTRY_ROOT}/platform/tether/include)
vantry_fuzz(fuzz_conference ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_conference.cpp ${conference_format_sources})
target_include_directories(fuzz_conference PRIVATE ${conference_format_includes})
vantry_fuzz(fuzz_conf_store ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_conf_store.cpp ${conference_format_sources})
target_include_directories(fuzz_conf_store PRIVATE ${conference_format_includes})
vantry_native_test(native_conference ${CMAKE_CURRENT_SOURCE_DIR}/conference_format_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/conf_store_format_test.cpp ${conference_format_sources})
target_include_directories(native_conference PRIVATE ${conference_format_includes})
