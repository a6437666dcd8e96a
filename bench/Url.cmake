# The URL benchmark compares against libcurl's URL API (curl_url_set / curl_url_get).
find_package(CURL REQUIRED)
target_link_libraries(bench_Url PRIVATE CURL::libcurl)
