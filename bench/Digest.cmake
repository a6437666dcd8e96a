# The digest benchmark compares against OpenSSL's EVP digests.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_Digest PRIVATE OpenSSL::Crypto)
