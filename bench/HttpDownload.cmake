# The download benchmark compares against libcurl's easy interface on the same nginx.
find_package(CURL REQUIRED)
target_link_libraries(bench_HttpDownload PRIVATE CURL::libcurl)
