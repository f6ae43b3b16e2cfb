# The imaging layer's own codecs (BMP, packed bitmaps, PCX, TGA): bounds
# under hostile bytes, and what they decode survives their own encoders.
set(vic_codec_sources ${VANTRY_ROOT}/platform/vic32/codec/raster.cpp)
vantry_fuzz(fuzz_image_codecs ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_image_codecs.cpp ${vic_codec_sources})
target_include_directories(fuzz_image_codecs PRIVATE ${VANTRY_ROOT}/platform/vic32/codec)
