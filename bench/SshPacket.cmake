# The SSH packet benchmark compares against OpenSSL's EVP ciphers and MACs (benchmark only).
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_SshPacket PRIVATE OpenSSL::Crypto)
