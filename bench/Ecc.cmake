# The EC benchmark compares against OpenSSL's EVP_PKEY_sign / EVP_PKEY_verify / EVP_PKEY_derive.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_Ecc PRIVATE OpenSSL::Crypto)
# secp256k1 is also compared with libsecp256k1 (libsecp256k1-dev) when it is installed.
find_library(VELMORA_SECP256K1_LIB secp256k1)
find_path(VELMORA_SECP256K1_INC secp256k1.h)
if(VELMORA_SECP256K1_LIB AND VELMORA_SECP256K1_INC)
  target_compile_definitions(bench_Ecc PRIVATE VELMORA_BENCH_SECP256K1=1)
  target_include_directories(bench_Ecc PRIVATE ${VELMORA_SECP256K1_INC})
  target_link_libraries(bench_Ecc PRIVATE ${VELMORA_SECP256K1_LIB})
endif()
