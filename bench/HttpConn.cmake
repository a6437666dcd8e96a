# The HTTP connection benchmark compares against libcurl on one nginx (the test peer helpers
# of tests/http start it).
find_package(CURL REQUIRED)
target_link_libraries(bench_HttpConn PRIVATE CURL::libcurl)
target_include_directories(bench_HttpConn PRIVATE ${CMAKE_SOURCE_DIR}/tests)
