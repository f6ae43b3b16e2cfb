# The WM_COPYDATA queries' requests and replies as plain bytes.
vantry_native_test(native_copydata ${CMAKE_CURRENT_SOURCE_DIR}/copydata_format_test.cpp
  ${VANTRY_ROOT}/wire/copydata_format.cpp)
target_include_directories(native_copydata PRIVATE ${vantry_wire_include})
