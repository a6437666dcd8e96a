# The TLS record benchmark compares against OpenSSL's EVP AEAD ciphers (benchmark only).
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_TlsRecord PRIVATE OpenSSL::Crypto)
