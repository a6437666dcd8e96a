# The ChaCha20-Poly1305 benchmark compares against OpenSSL's EVP ciphers (benchmark only).
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_Chacha PRIVATE OpenSSL::Crypto)
