# The e-mail writer benchmark compares with GMime's writer of a message built in memory.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
target_link_libraries(bench_EmailWrite PRIVATE PkgConfig::GMIME)
