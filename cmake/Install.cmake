# `cmake --install`: the DLLs and the recorder in bin/, the three headers and
# the records they share in include/, the import libraries and the .def file
# in lib/, a CMake package (krasio::krasio) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# What the package is made of; `cmake --build <dir> --target krasio_package`
# builds just that (the main job builds it too).
add_custom_target(krasio_package ALL)
add_dependencies(krasio_package krasio krasio-cli)
# The simulated driver comes along as a demo device, unless the build is of
# the library only.
if(TARGET krasio_sim)
  add_dependencies(krasio_package krasio_sim)
  set(KRASIO_INSTALLED_SIM $<TARGET_FILE:krasio_sim>)
  set(KRASIO_INSTALLED_SIM_NAME bin/krasio_sim.dll)
endif()

# krasio.lib, the import library of the C interface for MSVC hosts, made from
# the .def file in the short import format MSVC's own lib.exe writes.
find_program(KRASIO_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 DOC "llvm-dlltool, for the MSVC import library")
if(KRASIO_DLLTOOL)
  set(KRASIO_MSVC_IMPORT_LIB ${PROJECT_BINARY_DIR}/lib/krasio.lib)
  add_custom_command(OUTPUT ${KRASIO_MSVC_IMPORT_LIB}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/lib
    COMMAND ${KRASIO_DLLTOOL} -m i386:x86-64 -d ${PROJECT_SOURCE_DIR}/src/krasio.def -l ${KRASIO_MSVC_IMPORT_LIB}
    DEPENDS ${PROJECT_SOURCE_DIR}/src/krasio.def
    COMMENT "MSVC import library krasio.lib")
  add_custom_target(krasio_msvc_import_lib ALL DEPENDS ${KRASIO_MSVC_IMPORT_LIB})
  add_dependencies(krasio_package krasio_msvc_import_lib)
else()
  message(WARNING "llvm-dlltool not found: no krasio.lib for MSVC hosts (scripts/install-deps.sh installs it)")
endif()

# An install from a tree where not all of it was built stops before copying
# anything, saying what to build, instead of leaving half a package.
install(CODE "
  foreach(file \"$<TARGET_FILE:krasio>\" \"$<TARGET_LINKER_FILE:krasio>\" \"$<TARGET_FILE:krasio-cli>\"
               \"${KRASIO_INSTALLED_SIM}\" \"${KRASIO_MSVC_IMPORT_LIB}\")
    if(file AND NOT EXISTS \"\${file}\")
      message(FATAL_ERROR \"krasio: \${file} is not built yet; build the package first: cmake --build ${PROJECT_BINARY_DIR} --target krasio_package\")
    endif()
  endforeach()")

install(TARGETS krasio EXPORT krasio-targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS krasio-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The simulated driver as a demo device; its import library is of no use to a host.
if(TARGET krasio_sim)
  install(PROGRAMS $<TARGET_FILE:krasio_sim> DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES include/krasio.h include/krasio_c.h include/krasio_records.h include/krasio.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES src/krasio.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(KRASIO_DLLTOOL)
  install(FILES ${KRASIO_MSVC_IMPORT_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/krasio)
install(EXPORT krasio-targets NAMESPACE krasio:: DESTINATION ${config_dir})
configure_package_config_file(cmake/krasio-config.cmake.in ${PROJECT_BINARY_DIR}/package/krasio-config.cmake
  INSTALL_DESTINATION ${config_dir}
  PATH_VARS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR)
# A 1.x host accepts any 1.y >= the version it asks for.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/krasio-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/krasio-config.cmake ${PROJECT_BINARY_DIR}/package/krasio-config-version.cmake
  DESTINATION ${config_dir})
configure_file(cmake/krasio.pc.in ${PROJECT_BINARY_DIR}/package/krasio.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/krasio.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The licence, the changes and a short guide to the installed tree.
install(FILES LICENSE CHANGELOG.md DESTINATION .)
install(FILES docs/package-README.md DESTINATION . RENAME README.md)
# The example hosts, as a user copies them out of the package.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/krasio/examples)

# Installed binaries without debug information (the build tree keeps its
# own copies with symbols).
find_program(KRASIO_STRIP NAMES x86_64-w64-mingw32-strip ${CMAKE_STRIP} DOC "strip for the installed binaries")
if(KRASIO_STRIP)
  install(CODE "
    foreach(file bin/krasio.dll bin/krasio.exe ${KRASIO_INSTALLED_SIM_NAME})
      execute_process(COMMAND \"${KRASIO_STRIP}\" --strip-all \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\"
                      RESULT_VARIABLE stripped)
      if(NOT stripped EQUAL 0)
        message(FATAL_ERROR \"krasio: could not strip \${file}\")
      endif()
    endforeach()")
endif()
