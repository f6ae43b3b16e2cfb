# Every PE file in bin/ is page-aligned on disk (FileAlignment 0x1000).
# Wine maps a section from the file only when it starts on a page boundary;
# with the linker's default of 0x200 it reads every section, the debug info
# included, into private memory of each process (tens of MB for the
# program). Debug info is kept: stack traces need it.
add_link_options(-Wl,--file-alignment,4096)

# The runtime DLLs are rewritten with this (cmake/deps.cmake).
if(CMAKE_OBJCOPY)
  set(VANTRY_OBJCOPY ${CMAKE_OBJCOPY})
else()
  find_program(VANTRY_OBJCOPY NAMES ${TOOL_PREFIX}-objcopy i686-w64-mingw32-objcopy REQUIRED)
endif()

function(vantry_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    vantry_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called last: the check runs after every executable and DLL of the build
# is linked and fails the build when one in bin/ is not page-aligned.
# Every program also waits for the runtime DLLs, so that one built alone
# finds them beside it.
function(vantry_check_pe_alignment)
  vantry_collect_targets(${CMAKE_SOURCE_DIR} all)
  set(linked)
  foreach(t ${all})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      add_dependencies(${t} runtime_dlls)
      get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
      if(NOT excluded)
        list(APPEND linked ${t})
      endif()
    endif()
  endforeach()
  add_custom_target(pe_alignment ALL
    COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/check_pe_alignment.py ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    COMMENT "Checking that every PE file in bin/ is page-aligned" VERBATIM)
  add_dependencies(pe_alignment runtime_dlls ${linked})
endfunction()
