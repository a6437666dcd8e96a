# Sources that Debian ships as C files instead of a library are compiled into velmora from
# where they are installed; nothing of them is copied into this repository.
# LibTomMath (libtommath-dev): the arithmetic under the big-integer layer, the only source
# that includes <tommath.h>. Required: the public-key code cannot work without it.
find_library(VELMORA_TOMMATH_LIBRARY NAMES tommath)
find_path(VELMORA_TOMMATH_INCLUDE_DIR NAMES tommath.h)
if(NOT VELMORA_TOMMATH_LIBRARY OR NOT VELMORA_TOMMATH_INCLUDE_DIR)
  message(FATAL_ERROR "LibTomMath not found: install libtommath-dev")
endif()
target_include_directories(velmora PRIVATE ${VELMORA_TOMMATH_INCLUDE_DIR})
# Installed, the package's config looks the library up by name (velmora::tommath).
target_link_libraries(velmora PUBLIC $<BUILD_INTERFACE:${VELMORA_TOMMATH_LIBRARY}> $<INSTALL_INTERFACE:velmora::tommath>)

# The LZMA SDK: lzma-dev installs LzmaEnc.c, LzmaDec.c and LzFind.c under /usr/include/lzma/.
# Each is compiled into the library as C++ inside namespace velmora::lzmasdk (a generated unit
# per file, compress/LzmaSdk.h), so that the archive defines none of the SDK's functions as a
# global C symbol that another copy of the SDK in the application would clash with.
set(VELMORA_LZMA_SDK_DIR "/usr/include/lzma" CACHE PATH "Directory holding the LZMA SDK C sources")
foreach(_f LzmaEnc.c LzmaDec.c LzFind.c)
  set(_lzma_path "${VELMORA_LZMA_SDK_DIR}/${_f}")
  if(NOT EXISTS "${_lzma_path}")
    message(FATAL_ERROR "LZMA SDK source ${_lzma_path} not found: install lzma-dev")
  endif()
  get_filename_component(_unit ${_f} NAME_WE)
  set(_unit ${PROJECT_BINARY_DIR}/generated/LzmaSdk${_unit}.cpp)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/LzmaSdkUnit.cpp.in ${_unit} @ONLY)
  # The SDK's own code, compiled as it comes: its warnings are not the library's.
  set_source_files_properties(${_unit} PROPERTIES COMPILE_OPTIONS -w)
  target_sources(velmora PRIVATE ${_unit})
endforeach()
