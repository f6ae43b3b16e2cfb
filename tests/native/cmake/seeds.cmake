# fuzz_seeds: writes the seed corpus from the format code's encoders. Run by
# hand when a format changes (the seeds are kept in the repository); built
# with everything, so that a changed encoder cannot leave it behind unseen.
add_executable(fuzz_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_seeds.cpp
  ${archive_format_sources} ${conference_format_sources} ${file_box_sources} ${key_file_sources}
  ${message_text_sources} ${package_sources} ${VANTRY_ROOT}/tessel/src/packed_text.cpp
  ${VANTRY_ROOT}/wire/packet_format.cpp ${VANTRY_ROOT}/wire/peer_hello.cpp
  ${VANTRY_ROOT}/wire/relay_format.cpp ${VANTRY_ROOT}/platform/quarry/src/blob_codec.cpp
  ${sigilon_core} ${VANTRY_ROOT}/platform/sigilon/src/noise.cpp
  ${VANTRY_ROOT}/platform/vic32/codec/raster.cpp)
target_include_directories(fuzz_seeds PRIVATE ${conference_format_includes} ${tether_native_includes}
  ${VANTRY_ROOT}/tessel/include ${VANTRY_ROOT}/platform/quarry/include
  ${VANTRY_ROOT}/platform/vic32/codec)
target_link_libraries(fuzz_seeds PRIVATE gcrypt)
