# The certificate benchmark compares against OpenSSL's d2i_X509 and its getters.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_X509 PRIVATE OpenSSL::Crypto)
