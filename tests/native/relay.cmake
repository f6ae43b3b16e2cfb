# The relay: the leg format of the client and the stand-in's token rules,
# natively under the sanitizers; the leg decoder and the core requests'
# count bound from hostile bytes.
vantry_native_test(native_relay_rules ${VANTRY_ROOT}/tests/server/relay_rules_test.cpp
  ${VANTRY_ROOT}/server/src/relay_tokens.cpp ${VANTRY_ROOT}/wire/relay_format.cpp
  ${VANTRY_ROOT}/wire/peer_hello.cpp)
target_include_directories(native_relay_rules PRIVATE ${vantry_wire_include} ${VANTRY_ROOT}/server/src)
vantry_fuzz(fuzz_relay_leg ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_relay_leg.cpp ${VANTRY_ROOT}/wire/relay_format.cpp
  ${VANTRY_ROOT}/wire/peer_hello.cpp ${VANTRY_ROOT}/wire/request_bodies.cpp
  ${VANTRY_ROOT}/platform/tether/src/stream_codec.cpp)
target_include_directories(fuzz_relay_leg PRIVATE ${vantry_wire_include} ${VANTRY_ROOT}/platform/tether/include)
