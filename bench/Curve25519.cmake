# The Curve25519 benchmark compares against OpenSSL's EVP X25519 derive and Ed25519 one-shot
# sign / verify, and against libsodium when its headers are installed (bench-only links).
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_Curve25519 PRIVATE OpenSSL::Crypto)
find_library(VELMORA_SODIUM_LIB sodium)
find_path(VELMORA_SODIUM_INC sodium.h)
if(VELMORA_SODIUM_LIB AND VELMORA_SODIUM_INC)
  target_compile_definitions(bench_Curve25519 PRIVATE VELMORA_BENCH_SODIUM=1)
  target_include_directories(bench_Curve25519 PRIVATE ${VELMORA_SODIUM_INC})
  target_link_libraries(bench_Curve25519 PRIVATE ${VELMORA_SODIUM_LIB})
endif()
