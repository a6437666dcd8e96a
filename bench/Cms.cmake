# The CMS benchmark compares against OpenSSL's CMS API (CMS_sign, CMS_verify, CMS_encrypt,
# CMS_decrypt).
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_Cms PRIVATE OpenSSL::Crypto)
