# vantry_layer(NAME ROOT dir FOLDERS f... [OPTIONAL f...] [LIBS l...]):
# a static library of the *.cpp of the listed folders of ROOT. Its include
# root is a folder of links to just those folders, so "f/x.h" resolves for
# the library and what links it, and an include of a folder the library does
# not list (nor links) does not compile. OPTIONAL folders are taken when they
# exist.
function(vantry_layer name)
  cmake_parse_arguments(L "" "ROOT" "FOLDERS;OPTIONAL;LIBS" ${ARGN})
  set(include_root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${include_root})
  file(MAKE_DIRECTORY ${include_root})
  set(folders ${L_FOLDERS})
  foreach(folder ${L_OPTIONAL})
    if(EXISTS ${L_ROOT}/${folder})
      list(APPEND folders ${folder})
    endif()
  endforeach()
  set(sources)
  foreach(folder ${folders})
    if(NOT IS_DIRECTORY ${L_ROOT}/${folder})
      message(FATAL_ERROR "${name}: no folder ${L_ROOT}/${folder}")
    endif()
    file(CREATE_LINK ${L_ROOT}/${folder} ${include_root}/${folder} SYMBOLIC)
    file(GLOB folder_sources CONFIGURE_DEPENDS ${L_ROOT}/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${include_root})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()
