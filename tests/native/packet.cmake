vantry_fuzz(fuzz_packet ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_packet.cpp ${VANTRY_ROOT}/wire/packet_format.cpp)
target_include_directories(fuzz_packet PRIVATE ${vantry_wire_include})
vantry_native_test(native_packet_format ${CMAKE_CURRENT_SOURCE_DIR}/packet_format_test.cpp
  ${VANTRY_ROOT}/wire/packet_format.cpp)
target_include_directories(native_packet_format PRIVATE ${vantry_wire_include})
