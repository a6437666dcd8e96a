# The AVX-512 kernels compiled once more over a portable emulation of the intrinsics (SIMDe,
# through tests/avx512emul/immintrin.h) and in a namespace of their own (velmora_avx512emul),
# so that tests and fuzz targets run them against the portable code on any x86-64 processor;
# on one with AVX-512 the level tests also run the real kernels. Compiled with no AVX-512
# target: nothing in them can reach the machine as an AVX-512 instruction.
#
# The few things the kernels use from outside their files (round constants, the wipe, the
# AVX2 converters the UTF dispatch names but never calls in this build) are the library's
# own: each name of the other namespace is linked to the library's symbol (--defsym).
#
#   velmora_avx512_emulated_crypto(<target>)   ChaCha20, Poly1305, SHA-1/SHA-256/SHA-512
#   velmora_avx512_emulated_utf(<target>)      the UTF-8 <-> UTF-16 kernels
# Each defines VELMORA_AVX512_EMULATED_TESTS in the target's sources; elsewhere (no x86-64)
# they do nothing, and the sources that use the emulated kernels compile to nothing.

set(VELMORA_AVX512_EMULATION OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  find_path(VELMORA_SIMDE_INCLUDE simde/x86/avx512.h)
  if(NOT VELMORA_SIMDE_INCLUDE)
    message(FATAL_ERROR "SIMDe (libsimde-dev) is needed by the tests of the AVX-512 kernels")
  endif()
  set(VELMORA_AVX512_EMULATION ON)
endif()

# One object library of emulated kernels, <target>_<part>, linked into target. It is compiled
# at -O1 in every build: SIMDe's portable forms, inlined into the kernels, take g++ minutes at
# -O0 with the sanitizers and nearly a minute at -O3, and run slowly at -O0.
function(_velmora_avx512_emulated target part sources options)
  if(NOT VELMORA_AVX512_EMULATION)
    return()
  endif()
  set(_lib ${target}_${part})
  add_library(${_lib} OBJECT ${sources})
  target_include_directories(${_lib} BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/tests/avx512emul)
  target_include_directories(${_lib} PRIVATE ${PROJECT_SOURCE_DIR}/src ${VELMORA_SIMDE_INCLUDE})
  target_compile_definitions(${_lib} PRIVATE VELMORA_AVX512_EMULATED velmora=velmora_avx512emul)
  # SIMDe passes 256- and 512-bit values by value, which g++ notes (-Wpsabi) at every use.
  target_compile_options(${_lib} PRIVATE -O1 -Wno-psabi ${options})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${_lib}>)
  target_compile_definitions(${target} PRIVATE VELMORA_AVX512_EMULATED_TESTS)
endfunction()

# Links the names of the emulated build's namespace to the library's symbols.
function(_velmora_avx512_emulated_links target symbols)
  if(NOT VELMORA_AVX512_EMULATION)
    return()
  endif()
  foreach(_sym ${symbols})
    string(REPLACE "_ZN7velmora" "_ZN18velmora_avx512emul" _emul ${_sym})
    target_link_options(${target} PRIVATE "LINKER:--defsym=${_emul}=${_sym}")
  endforeach()
endfunction()

function(velmora_avx512_emulated_crypto target)
  set(_dir ${PROJECT_SOURCE_DIR}/src/crypto)
  _velmora_avx512_emulated(${target} avx512emul "${_dir}/ChaChaAvx512.cpp;${_dir}/Poly1305Avx512.cpp" "")
  # The SHA kernels are one long always-inlined round function each: with the sanitizers their
  # emulated build alone took longer than the rest of the library. They read whole blocks of
  # the caller's buffer and nothing else, so they are built without.
  _velmora_avx512_emulated(${target} avx512emul_sha "${_dir}/ShaSimdAvx512.cpp" "-fno-sanitize=all")
  _velmora_avx512_emulated_links(${target}
    "_ZN7velmora6digest21kSha256RoundConstantsE;_ZN7velmora7_vmSha27sm_K512E;_ZN7velmora6digest10secureZeroEPvm")
endfunction()

function(velmora_avx512_emulated_utf target)
  _velmora_avx512_emulated(${target} avx512emul "${PROJECT_SOURCE_DIR}/src/encoding/UtfSimd.cpp" "")
  _velmora_avx512_emulated_links(${target}
    "_ZN7velmora7utfsimd15utf8ToUtf16Avx2EPKhmmRPt;_ZN7velmora7utfsimd15utf16ToUtf8Avx2EPKhmmRPh")
endfunction()
