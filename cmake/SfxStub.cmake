# The self-extractor stub (src/zip/sfxstub/): a 64-bit Windows program cross-built with
# mingw-w64 (scripts/packages/sfx.txt), statically linked with the mingw zlib and the
# library's own AES and MD5 sources, without a base-relocation section so that its resource
# section stays the last one (the image writer rebuilds that section in place).
# tools/sfxembed deflates it into a source compiled into the library (zip/SfxRuntime.h).
# Without the cross tools the library is built without a stub: writing a self-extractor with
# the built-in stub then fails with a reason, everything else works.

# The tool's target carries the prefix of the library's other own targets (empty at top level).
set(_sfxembed ${VELMORA_TARGET_PREFIX}sfxembed)
add_executable(${_sfxembed} ${PROJECT_SOURCE_DIR}/tools/sfxembed/SfxEmbed.cpp)
target_link_libraries(${_sfxembed} PRIVATE ZLIB::ZLIB)
# A build tool that runs during the build: never instrumented by the sanitizer builds.
set_property(TARGET ${_sfxembed} PROPERTY COMPILE_OPTIONS -Wall -Wextra)
set_property(TARGET ${_sfxembed} PROPERTY LINK_OPTIONS "")

option(VELMORA_SFX_STUB "Cross-build the self-extractor stub (needs mingw-w64)" ON)
find_program(VELMORA_MINGW_GXX x86_64-w64-mingw32-g++)
find_program(VELMORA_MINGW_WINDRES x86_64-w64-mingw32-windres)
find_file(VELMORA_MINGW_ZLIB libz.a PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH)

set(_sfx_dir ${PROJECT_SOURCE_DIR}/src/zip/sfxstub)
set(_sfx_out ${PROJECT_BINARY_DIR}/sfxstub)
set(VELMORA_SFX_STUB_DATA ${PROJECT_BINARY_DIR}/generated/SfxStubData.cpp)
file(MAKE_DIRECTORY ${_sfx_out} ${PROJECT_BINARY_DIR}/generated)

if(VELMORA_SFX_STUB AND VELMORA_MINGW_GXX AND VELMORA_MINGW_WINDRES AND VELMORA_MINGW_ZLIB)
  set(VELMORA_SFX_STUB_EXE ${_sfx_out}/SfxStub.exe)
  set(_sfx_sources
    ${_sfx_dir}/SfxStub.cpp
    ${_sfx_dir}/SfxStubShims.cpp
    ${PROJECT_SOURCE_DIR}/src/crypto/Md5.cpp
    ${PROJECT_SOURCE_DIR}/src/crypto/AesCore.cpp
    ${PROJECT_SOURCE_DIR}/src/crypto/AesNi.cpp)
  add_custom_command(OUTPUT ${_sfx_out}/SfxStub.res.o
    COMMAND ${VELMORA_MINGW_WINDRES} -I${_sfx_dir} ${_sfx_dir}/SfxStub.rc -O coff -o ${_sfx_out}/SfxStub.res.o
    DEPENDS ${_sfx_dir}/SfxStub.rc ${_sfx_dir}/SfxStub.ico ${_sfx_dir}/SfxStubResources.h
    COMMENT "Compiling the self-extractor stub's resources")
  add_custom_command(OUTPUT ${VELMORA_SFX_STUB_EXE}
    COMMAND ${VELMORA_MINGW_GXX} -municode -mwindows -Os -std=c++17 -Wall -Wextra
            -fno-exceptions -fno-rtti -ffunction-sections -fdata-sections
            -I${PROJECT_SOURCE_DIR}/src -I${_sfx_dir} ${_sfx_sources} ${_sfx_out}/SfxStub.res.o
            -static -s -Wl,--gc-sections -Wl,--disable-dynamicbase -Wl,--disable-reloc-section
            ${VELMORA_MINGW_ZLIB} -lshell32 -o ${VELMORA_SFX_STUB_EXE}
    DEPENDS ${_sfx_sources} ${_sfx_out}/SfxStub.res.o ${_sfx_dir}/SfxStubResources.h ${_sfx_dir}/SfxStubCore.h
            ${PROJECT_SOURCE_DIR}/src/crypto/Md5.h ${PROJECT_SOURCE_DIR}/src/crypto/AesCore.h
    COMMENT "Cross-building the self-extractor stub")
  add_custom_command(OUTPUT ${VELMORA_SFX_STUB_DATA}
    COMMAND ${_sfxembed} ${VELMORA_SFX_STUB_EXE} ${VELMORA_SFX_STUB_DATA}
    DEPENDS ${_sfxembed} ${VELMORA_SFX_STUB_EXE}
    COMMENT "Embedding the self-extractor stub")
else()
  if(VELMORA_SFX_STUB)
    message(WARNING "x86_64-w64-mingw32-g++, windres or the mingw zlib not found "
                    "(scripts/packages/sfx.txt): the library is built without its self-extractor stub")
  endif()
  add_custom_command(OUTPUT ${VELMORA_SFX_STUB_DATA}
    COMMAND ${_sfxembed} --none ${VELMORA_SFX_STUB_DATA}
    DEPENDS ${_sfxembed}
    COMMENT "The library is built without a self-extractor stub")
endif()
target_sources(velmora PRIVATE ${VELMORA_SFX_STUB_DATA})
