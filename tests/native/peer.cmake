# The peer hello: the accepting side's check of the first words.
vantry_native_test(native_peer_hello ${CMAKE_CURRENT_SOURCE_DIR}/peer_hello_test.cpp
  ${VANTRY_ROOT}/wire/peer_hello.cpp)
target_include_directories(native_peer_hello PRIVATE ${vantry_wire_include})
vantry_fuzz(fuzz_peer_hello ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_peer_hello.cpp ${VANTRY_ROOT}/wire/peer_hello.cpp)
target_include_directories(fuzz_peer_hello PRIVATE ${vantry_wire_include})
