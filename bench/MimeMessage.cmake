# The MIME message benchmark compares with GMime (parser and address-list parser).
find_package(PkgConfig REQUIRED)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
target_link_libraries(bench_MimeMessage PRIVATE PkgConfig::GMIME)
