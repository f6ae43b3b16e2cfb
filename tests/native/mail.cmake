# The mail checker's format code: POP3 replies, NTLM, header fields.
set(mail_sources ${VANTRY_ROOT}/platform/pigeonry/src/pop3_reply.cpp ${VANTRY_ROOT}/platform/pigeonry/src/ntlm.cpp
  ${VANTRY_ROOT}/wire/mail_fields.cpp)
set(mail_includes ${VANTRY_ROOT}/platform/pigeonry/src ${vantry_wire_include})
vantry_native_test(native_mail ${CMAKE_CURRENT_SOURCE_DIR}/mail_test.cpp ${mail_sources})
target_include_directories(native_mail PRIVATE ${mail_includes})
target_link_libraries(native_mail PRIVATE gcrypt)
vantry_fuzz(fuzz_mail ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_mail.cpp ${mail_sources})
target_include_directories(fuzz_mail PRIVATE ${mail_includes})
target_link_libraries(fuzz_mail PRIVATE gcrypt)
