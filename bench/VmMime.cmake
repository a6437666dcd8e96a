# The MIME object benchmark compares with GMime (its part iterator).
find_package(PkgConfig REQUIRED)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
target_link_libraries(bench_VmMime PRIVATE PkgConfig::GMIME)
