# Windows version resources carrying the project's version (project(VERSION)).
enable_language(RC)

# krasio_version_resource(<target> <file name> <description>)
# Adds a VERSIONINFO resource to a DLL or program target: product "krasio",
# file and product version PROJECT_VERSION, the given description and
# original file name.
function(krasio_version_resource target filename description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(KRASIO_RC_FILETYPE VFT_APP)
  else()
    set(KRASIO_RC_FILETYPE VFT_DLL)
  endif()
  set(KRASIO_RC_FILENAME ${filename})
  set(KRASIO_RC_DESCRIPTION ${description})
  get_filename_component(KRASIO_RC_INTERNAL ${filename} NAME_WE)
  set(rc ${PROJECT_BINARY_DIR}/version/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
