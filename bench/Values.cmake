# The value-handles benchmark compares the base64 encoding against OpenSSL's EVP_EncodeBlock.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_Values PRIVATE OpenSSL::Crypto)
