# The imaging layer's own codecs (BMP, packed bitmaps, PCX, TGA): bounds
# under hostile bytes, and what they decode survives their own encoders; the
# variants that the cross-check with PIL does not write, by hand.
set(vic_codec_sources ${VANTRY_ROOT}/platform/vic32/codec/raster.cpp)
vantry_fuzz(fuzz_image_codecs ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_image_codecs.cpp ${vic_codec_sources})
target_include_directories(fuzz_image_codecs PRIVATE ${VANTRY_ROOT}/platform/vic32/codec)
vantry_native_test(native_image_codecs ${CMAKE_CURRENT_SOURCE_DIR}/image_codecs_test.cpp ${vic_codec_sources})
target_include_directories(native_image_codecs PRIVATE ${VANTRY_ROOT}/platform/vic32/codec)
