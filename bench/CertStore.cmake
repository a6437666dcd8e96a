# The certificate-store benchmark compares against OpenSSL's X509_STORE over the same bundle.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_CertStore PRIVATE OpenSSL::Crypto)
