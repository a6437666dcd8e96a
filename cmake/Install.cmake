include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS velmora EXPORT velmoraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION include/velmora)
# Headers keep their subsystem directories: #include "foundation/StringBuffer.h".
install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/ DESTINATION include/velmora
  FILES_MATCHING PATTERN "*.h" PATTERN "app" EXCLUDE)
install(EXPORT velmoraTargets NAMESPACE velmora:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/velmoraConfig.cmake.in
  ${CMAKE_BINARY_DIR}/velmoraConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/velmoraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/velmoraConfig.cmake ${CMAKE_BINARY_DIR}/velmoraConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)

# pkg-config: the private libraries a static link needs.
set(VELMORA_PC_LIBS_PRIVATE "-lz -lbz2 -lpthread -lresolv")
if(TOMMATH_LIBRARY)
  string(APPEND VELMORA_PC_LIBS_PRIVATE " -ltommath")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/velmora.pc.in ${CMAKE_BINARY_DIR}/velmora.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/velmora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
