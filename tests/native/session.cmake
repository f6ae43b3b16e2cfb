# The session packets: golden headers, sealing and opening, frame checks.
vantry_native_test(native_session_packet ${CMAKE_CURRENT_SOURCE_DIR}/session_packet_test.cpp
  ${VANTRY_ROOT}/wire/packet_format.cpp)
target_include_directories(native_session_packet PRIVATE ${vantry_wire_include})
vantry_fuzz(fuzz_session_packet ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_session_packet.cpp ${VANTRY_ROOT}/wire/packet_format.cpp)
target_include_directories(fuzz_session_packet PRIVATE ${vantry_wire_include})
