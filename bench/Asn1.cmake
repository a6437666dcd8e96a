# The ASN.1 benchmark compares the node tree with OpenSSL's d2i_X509 / i2d_X509.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_Asn1 PRIVATE OpenSSL::Crypto)
