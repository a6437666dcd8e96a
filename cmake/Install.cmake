# The install rules (VELMORA_INSTALL). The directories are GNUInstallDirs' (included by the
# top CMakeLists.txt): the archive in CMAKE_INSTALL_LIBDIR (lib, or lib/x86_64-linux-gnu with
# the prefix /usr on Debian), the headers under CMAKE_INSTALL_INCLUDEDIR.
include(CMakePackageConfigHelpers)

# The include directory of the installed target is <prefix>/include (the target's
# INSTALL_INTERFACE), given once: applications write #include <velmora/xml/VmXml.h>.
install(TARGETS velmora EXPORT velmoraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The installed headers (cmake/PublicHeaders.cmake) keep their subsystem directories under
# include/velmora/ (include/velmora/xml/VmXml.h). They are the install component "headers":
# `cmake --install <tree> --component headers` puts only them in place (the reference's
# examples are compiled against that, scripts/check-doc-examples.sh).
foreach(_h ${VELMORA_INSTALLED_HEADERS})
  get_filename_component(_d ${_h} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${_h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmora/${_d}
    COMPONENT headers)
endforeach()
install(EXPORT velmoraTargets NAMESPACE velmora:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/velmoraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/velmoraConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velmoraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/velmoraConfig.cmake ${PROJECT_BINARY_DIR}/velmoraConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)

# pkg-config: what a static link needs, by name. The library is static only, so every
# application links these: they are in Requires and Libs, not in the .private fields, and
# `pkg-config --libs velmora` links as well as `pkg-config --static --libs velmora`. The
# libraries with a .pc file of their own are required packages; the others are named as -l
# flags. No compiler flag that is the application's choice (the C++ standard, warnings,
# optimization) goes into Cflags.
set(VELMORA_PC_REQUIRES "zlib libtommath")
set(VELMORA_PC_LIBS "-lbz2 -lpthread -lresolv")
# The file finds the prefix from its own place (${pcfiledir}), as many levels up as the real
# libdir/pkgconfig is deep (three for lib/x86_64-linux-gnu/pkgconfig), so that a relocated or
# DESTDIR install answers its own directories. An absolute libdir or includedir is written as
# it stands.
set(_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(VELMORA_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(VELMORA_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
else()
  cmake_path(SET _pc_dir NORMALIZE ${_pc_dir})
  cmake_path(RELATIVE_PATH CMAKE_INSTALL_PREFIX BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}/${_pc_dir}
    OUTPUT_VARIABLE _up)
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set(VELMORA_PC_PREFIX "\${pcfiledir}/${_up}")
  set(VELMORA_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(VELMORA_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
else()
  set(VELMORA_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/velmora.pc.in ${PROJECT_BINARY_DIR}/velmora.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velmora.pc DESTINATION ${_pc_dir})

# The example programs and their small projects, for users to read and build.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora/examples)
