# The JSON benchmark compares with simdjson, which needs its library (RapidJSON and
# nlohmann/json are header-only and found by the source itself).
find_package(simdjson QUIET)
if(simdjson_FOUND)
  target_link_libraries(bench_Json PRIVATE simdjson::simdjson)
  target_compile_definitions(bench_Json PRIVATE VELMORA_BENCH_SIMDJSON=1)
endif()
