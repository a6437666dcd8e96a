# The Curve25519 benchmark compares against OpenSSL's EVP X25519 derive and Ed25519 one-shot sign/verify.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_Curve25519 PRIVATE OpenSSL::Crypto)
