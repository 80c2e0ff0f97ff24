# Compile and link options of the cross build, set on each of the project's
# own targets rather than for everything the project pulls in (GoogleTest,
# or a host project that adds krasio as a subdirectory).
#   krasio_build_options(<dir>...)  every target defined in <dir> and below
#     warnings: -Wall -Wextra, and -Werror for the library's own sources
#     the C++ runtime linked statically, so programs and DLLs import only
#     Windows' own system DLLs
set(KRASIO_LIBRARY_TARGETS krasio_pure krasio_objects krasio)

function(krasio_build_options_of target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(target IN_LIST KRASIO_LIBRARY_TARGETS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

function(krasio_build_options)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      krasio_build_options_of(${target})
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    if(subdirs)
      krasio_build_options(${subdirs})
    endif()
  endforeach()
endfunction()
