set(tether_codec ${VANTRY_ROOT}/platform/tether/src/stream_codec.cpp
  ${VANTRY_ROOT}/platform/tether/src/record_codec.cpp ${VANTRY_ROOT}/platform/tether/src/proxy_codec.cpp)
set(sigilon_core ${VANTRY_ROOT}/platform/sigilon/src/core.cpp ${VANTRY_ROOT}/platform/sigilon/src/curve25519.cpp
  ${VANTRY_ROOT}/platform/sigilon/src/keycache.cpp ${VANTRY_ROOT}/platform/sigilon/src/session.cpp)
set(tether_native_includes ${VANTRY_ROOT}/platform/tether/include ${VANTRY_ROOT}/platform/sigilon/include)
vantry_fuzz(fuzz_stream_items ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_stream_items.cpp ${tether_codec} ${sigilon_core})
target_include_directories(fuzz_stream_items PRIVATE ${tether_native_includes})
target_link_libraries(fuzz_stream_items PRIVATE gcrypt)
vantry_fuzz(fuzz_proxy_replies ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_proxy_replies.cpp
  ${VANTRY_ROOT}/platform/tether/src/proxy_codec.cpp)
target_include_directories(fuzz_proxy_replies PRIVATE ${tether_native_includes})
vantry_native_test(native_stream_codec ${CMAKE_CURRENT_SOURCE_DIR}/stream_codec_test.cpp ${tether_codec} ${sigilon_core})
target_include_directories(native_stream_codec PRIVATE ${tether_native_includes})
target_link_libraries(native_stream_codec PRIVATE gcrypt)
vantry_fuzz(fuzz_key_blob ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_key_blob.cpp ${sigilon_core}
  ${VANTRY_ROOT}/platform/sigilon/src/blob.cpp ${VANTRY_ROOT}/platform/sigilon/src/noise.cpp)
target_include_directories(fuzz_key_blob PRIVATE ${tether_native_includes})
target_link_libraries(fuzz_key_blob PRIVATE gcrypt)
