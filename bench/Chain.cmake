# The chain benchmark compares against OpenSSL's X509_verify_cert with an X509_STORE.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_Chain PRIVATE OpenSSL::Crypto)
