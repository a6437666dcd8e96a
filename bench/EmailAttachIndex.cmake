# The attachment-walk benchmark compares with GMime's part iteration of the same message.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
target_link_libraries(bench_EmailAttachIndex PRIVATE PkgConfig::GMIME)
