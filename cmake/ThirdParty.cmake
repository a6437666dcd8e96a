# Sources that Debian ships as C files instead of a library are compiled into velmora from
# where they are installed; nothing of them is copied into this repository.
# LibTomMath (libtommath-dev): the arithmetic under the big-integer layer, the only source
# that includes <tommath.h>. Required: the public-key code cannot work without it.
find_library(TOMMATH_LIBRARY NAMES tommath)
find_path(TOMMATH_INCLUDE_DIR NAMES tommath.h)
if(NOT TOMMATH_LIBRARY OR NOT TOMMATH_INCLUDE_DIR)
  message(FATAL_ERROR "LibTomMath not found: install libtommath-dev")
endif()
target_include_directories(velmora PRIVATE ${TOMMATH_INCLUDE_DIR})
# Installed, the package's config looks the library up by name (velmora::tommath).
target_link_libraries(velmora PUBLIC $<BUILD_INTERFACE:${TOMMATH_LIBRARY}> $<INSTALL_INTERFACE:velmora::tommath>)

# The LZMA SDK: lzma-dev installs LzmaEnc.c, LzmaDec.c and LzFind.c under /usr/include/lzma/.
set(VELMORA_LZMA_SDK_DIR "/usr/include/lzma" CACHE PATH "Directory holding the LZMA SDK C sources")
set(_lzma_sdk_sources "")
foreach(_f LzmaEnc.c LzmaDec.c LzFind.c)
  if(EXISTS "${VELMORA_LZMA_SDK_DIR}/${_f}")
    list(APPEND _lzma_sdk_sources "${VELMORA_LZMA_SDK_DIR}/${_f}")
  endif()
endforeach()
list(LENGTH _lzma_sdk_sources _n)
if(_n EQUAL 3)
  add_library(velmora_lzmasdk OBJECT ${_lzma_sdk_sources})
  target_compile_definitions(velmora_lzmasdk PRIVATE _7ZIP_ST)
  target_compile_options(velmora_lzmasdk PRIVATE -w)
  target_include_directories(velmora_lzmasdk PRIVATE ${VELMORA_LZMA_SDK_DIR})
  target_sources(velmora PRIVATE $<TARGET_OBJECTS:velmora_lzmasdk>)
  set(VELMORA_HAVE_LZMA_SDK ON CACHE INTERNAL "")
endif()
