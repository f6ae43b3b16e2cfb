# The check of a typed value of the user information forms.
vantry_native_test(native_field_check ${CMAKE_CURRENT_SOURCE_DIR}/field_check_test.cpp
  ${VANTRY_ROOT}/wire/field_check.cpp)
target_include_directories(native_field_check PRIVATE ${vantry_wire_include})
