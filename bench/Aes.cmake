# The cipher benchmark compares against OpenSSL's EVP ciphers and PBKDF2.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_Aes PRIVATE OpenSSL::Crypto)
