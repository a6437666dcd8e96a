# The e-mail loading benchmark compares with GMime 3 (parser, subject, From list, parts).
find_package(PkgConfig REQUIRED)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
target_link_libraries(bench_EmailLoad PRIVATE PkgConfig::GMIME)
