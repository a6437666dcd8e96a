# The parse-and-free benchmark also compares the 1 MB document with simdjson's DOM parser
# (RapidJSON is header-only and found by the source itself).
find_package(simdjson QUIET)
if(simdjson_FOUND)
  target_link_libraries(bench_JsonParseFree PRIVATE simdjson::simdjson)
  target_compile_definitions(bench_JsonParseFree PRIVATE VELMORA_BENCH_SIMDJSON=1)
endif()
