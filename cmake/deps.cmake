# Third-party code: zlib from Debian's MinGW package; minizip and SQLite
# compiled from Debian's sources, libgcrypt built from its Debian source with
# one change (scripts/sources.sh prepares them once).
set(VANTRY_SRC_CACHE ${CMAKE_BINARY_DIR}/_src CACHE PATH "unpacked dependency sources")
# Under Wine, libgcrypt's seeding no longer lists the system's handles: Wine's
# server crashes when that meets a process being created. The headers stay
# those of libgcrypt-mingw-w64-dev, of the same version.
set(VANTRY_GCRYPT_PATCH ${CMAKE_SOURCE_DIR}/cmake/libgcrypt-rndw32.patch)
set(VANTRY_GCRYPT_DLL ${VANTRY_SRC_CACHE}/gcrypt/libgcrypt-20.dll)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VANTRY_GCRYPT_PATCH})
if(NOT EXISTS ${VANTRY_SRC_CACHE}/sqlite/sqlite3.c OR NOT EXISTS ${VANTRY_SRC_CACHE}/minizip/zip.c
   OR NOT EXISTS ${VANTRY_GCRYPT_DLL} OR ${VANTRY_GCRYPT_PATCH} IS_NEWER_THAN ${VANTRY_GCRYPT_DLL})
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/sources.sh ${CMAKE_BINARY_DIR}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dependency sources could not be prepared")
  endif()
endif()

# zlib is linked statically: Wine's own zlib1.dll would hide a missing one.
add_library(zlib_static STATIC IMPORTED GLOBAL)
set_target_properties(zlib_static PROPERTIES IMPORTED_LOCATION /usr/i686-w64-mingw32/lib/libz.a)

add_library(gcrypt SHARED IMPORTED GLOBAL)
set_target_properties(gcrypt PROPERTIES
  IMPORTED_IMPLIB ${VANTRY_SRC_CACHE}/gcrypt/libgcrypt.dll.a
  IMPORTED_LOCATION ${VANTRY_GCRYPT_DLL})
add_library(gpgerror SHARED IMPORTED GLOBAL)
set_target_properties(gpgerror PROPERTIES
  IMPORTED_IMPLIB /usr/i686-w64-mingw32/lib/libgpg-error.dll.a
  IMPORTED_LOCATION /usr/i686-w64-mingw32/bin/libgpg-error-0.dll)

add_library(minizip STATIC
  ${VANTRY_SRC_CACHE}/minizip/zip.c ${VANTRY_SRC_CACHE}/minizip/unzip.c
  ${VANTRY_SRC_CACHE}/minizip/ioapi.c ${VANTRY_SRC_CACHE}/minizip/iowin32.c)
target_include_directories(minizip SYSTEM PUBLIC ${VANTRY_SRC_CACHE}/minizip)
target_compile_options(minizip PRIVATE -w -O2)
target_link_libraries(minizip PUBLIC zlib_static)

# The amalgamation is large: its own optimisation level, compiled once per build folder.
add_library(sqlite3 STATIC ${VANTRY_SRC_CACHE}/sqlite/sqlite3.c)
target_include_directories(sqlite3 SYSTEM PUBLIC ${VANTRY_SRC_CACHE}/sqlite)
target_compile_definitions(sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_DEFAULT_FOREIGN_KEYS=1
  SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0 SQLITE_DEFAULT_WAL_SYNCHRONOUS=2)
target_compile_options(sqlite3 PRIVATE -w -O1)

# GoogleTest for MinGW from Debian's sources.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Runtime DLLs beside the executables (a static runtime breaks exceptions across modules).
set(VANTRY_RUNTIME_DLLS
  /usr/lib/gcc/i686-w64-mingw32/12-posix/libgcc_s_dw2-1.dll
  /usr/lib/gcc/i686-w64-mingw32/12-posix/libstdc++-6.dll
  /usr/i686-w64-mingw32/lib/libwinpthread-1.dll
  ${VANTRY_GCRYPT_DLL}
  /usr/i686-w64-mingw32/bin/libgpg-error-0.dll)
# They are copied page-aligned (see cmake/pe_alignment.cmake); their debug
# info stays, so stack traces through them keep their names.
file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(runtime_copies)
foreach(dll ${VANTRY_RUNTIME_DLLS})
  get_filename_component(name ${dll} NAME)
  set(out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${VANTRY_OBJCOPY} --file-alignment 0x1000 ${dll} ${out}
    COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/check_pe_alignment.py ${out}
    DEPENDS ${dll} VERBATIM
    COMMENT "Copying ${name} page-aligned")
  list(APPEND runtime_copies ${out})
endforeach()
add_custom_target(runtime_dlls ALL DEPENDS ${runtime_copies})
