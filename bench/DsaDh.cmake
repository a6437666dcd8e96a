# The DSA and Diffie-Hellman benchmark compares against OpenSSL's EVP sign / verify and derive.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_DsaDh PRIVATE OpenSSL::Crypto)
