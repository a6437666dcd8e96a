include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The include directory of the installed target is <prefix>/include (the target's
# INSTALL_INTERFACE), given once: applications write #include <velmora/xml/VmXml.h>.
install(TARGETS velmora EXPORT velmoraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The installed headers: the public ones (src/<dir>/Vm<Name>.h declaring the global class
# Vm<Name>, directly or through its declaring macro: the handles, their callback classes and
# VmSettings), and exactly the headers they include, followed to the end. They keep their
# subsystem directories under include/velmora/ (include/velmora/xml/VmXml.h). Among
# themselves they include each other relative to their own directory ("VmObject.h",
# "../api/VmMultiByteBase.h"), which holds in the source tree and in the installed one alike;
# the subsystem form "api/VmObject.h" (from src/) is followed too. They are the install
# component "headers": `cmake --install <tree> --component headers` puts only them in place
# (the reference's examples are compiled against that, scripts/check-doc-examples.sh).
file(GLOB _vm_candidates RELATIVE ${CMAKE_SOURCE_DIR}/src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*/Vm*.h)
set(_vm_public)
foreach(_h ${_vm_candidates})
  get_filename_component(_name ${_h} NAME_WE)
  file(STRINGS ${CMAKE_SOURCE_DIR}/src/${_h} _decl REGEX "^class ${_name}([ :{]|$)|\\(${_name},")
  if(_decl)
    list(APPEND _vm_public ${_h})
  endif()
endforeach()
set(VELMORA_INSTALLED_HEADERS)
set(_work ${_vm_public})
while(_work)
  list(POP_FRONT _work _h)
  if(_h IN_LIST VELMORA_INSTALLED_HEADERS)
    continue()
  endif()
  list(APPEND VELMORA_INSTALLED_HEADERS ${_h})
  # An edit of an installed header may change what it includes: configure again then.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${_h})
  get_filename_component(_hdir ${_h} DIRECTORY)
  file(STRINGS ${CMAKE_SOURCE_DIR}/src/${_h} _incs REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(_i ${_incs})
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" _i "${_i}")
    # Relative to the including header first (as the compiler looks), then from src/.
    set(_rel)
    if(EXISTS ${CMAKE_SOURCE_DIR}/src/${_hdir}/${_i})
      cmake_path(SET _rel NORMALIZE "${_hdir}/${_i}")
    elseif(_i MATCHES "^[a-z0-9]+/" AND EXISTS ${CMAKE_SOURCE_DIR}/src/${_i})
      set(_rel ${_i})
    endif()
    if(_rel)
      if(_rel MATCHES "^\\.\\./")
        message(FATAL_ERROR "installed header ${_h} includes ${_i}, outside src/")
      endif()
      list(APPEND _work ${_rel})
    endif()
  endforeach()
endwhile()
list(SORT VELMORA_INSTALLED_HEADERS)
foreach(_h ${VELMORA_INSTALLED_HEADERS})
  get_filename_component(_d ${_h} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/src/${_h} DESTINATION include/velmora/${_d} COMPONENT headers)
endforeach()
# The list, for the install test: the public headers, then every installed one.
string(REPLACE ";" "\n" _pub_lines "${_vm_public}")
string(REPLACE ";" "\n" _all_lines "${VELMORA_INSTALLED_HEADERS}")
file(WRITE ${CMAKE_BINARY_DIR}/velmora-public-headers.txt "${_pub_lines}\n")
file(WRITE ${CMAKE_BINARY_DIR}/velmora-installed-headers.txt "${_all_lines}\n")
install(EXPORT velmoraTargets NAMESPACE velmora:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/velmoraConfig.cmake.in
  ${CMAKE_BINARY_DIR}/velmoraConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/velmoraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/velmoraConfig.cmake ${CMAKE_BINARY_DIR}/velmoraConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)

# pkg-config: what a static link needs, by name. The library is static only, so every
# application links these: they are in Requires and Libs, not in the .private fields, and
# `pkg-config --libs velmora` links as well as `pkg-config --static --libs velmora`. The
# libraries with a .pc file of their own are required packages; the others are named as -l
# flags. No compiler flag that is the application's choice (the C++ standard, warnings,
# optimization) goes into Cflags.
set(VELMORA_PC_REQUIRES "zlib libtommath")
set(VELMORA_PC_LIBS "-lbz2 -lpthread -lresolv")
configure_file(${CMAKE_SOURCE_DIR}/cmake/velmora.pc.in ${CMAKE_BINARY_DIR}/velmora.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/velmora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The example programs and their small projects, for users to read and build.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora/examples)
