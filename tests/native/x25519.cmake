# X25519: our ladder against libgcrypt's result on fuzzed scalars and points.
vantry_fuzz(fuzz_x25519 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_x25519.cpp ${VANTRY_ROOT}/platform/sigilon/src/curve25519.cpp
  ${VANTRY_ROOT}/platform/sigilon/src/core.cpp)
target_include_directories(fuzz_x25519 PRIVATE ${VANTRY_ROOT}/platform/sigilon/include ${VANTRY_ROOT}/platform/sigilon/src)
target_link_libraries(fuzz_x25519 PRIVATE gcrypt)
