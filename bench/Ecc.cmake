# The EC benchmark compares against OpenSSL's EVP_PKEY_sign / EVP_PKEY_verify / EVP_PKEY_derive.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_Ecc PRIVATE OpenSSL::Crypto)
