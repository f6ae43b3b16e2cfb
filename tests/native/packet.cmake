vantry_fuzz(fuzz_packet ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_packet.cpp ${VANTRY_ROOT}/core/packet/packet_format.cpp)
target_include_directories(fuzz_packet PRIVATE ${VANTRY_ROOT}/core)
vantry_native_test(native_packet_format ${CMAKE_CURRENT_SOURCE_DIR}/packet_format_test.cpp
  ${VANTRY_ROOT}/core/packet/packet_format.cpp)
target_include_directories(native_packet_format PRIVATE ${VANTRY_ROOT}/core)
