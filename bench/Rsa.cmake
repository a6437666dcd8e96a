# The RSA benchmark compares against OpenSSL's EVP_PKEY_sign / EVP_PKEY_verify / keygen.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_Rsa PRIVATE OpenSSL::Crypto)
