# The inflate benchmark also measures zlib and libdeflate (libdeflate-dev).
find_library(VELMORA_LIBDEFLATE deflate)
find_package(ZLIB REQUIRED)
target_link_libraries(bench_Inflate PRIVATE ZLIB::ZLIB)
if(VELMORA_LIBDEFLATE)
  target_link_libraries(bench_Inflate PRIVATE ${VELMORA_LIBDEFLATE})
  target_compile_definitions(bench_Inflate PRIVATE VELMORA_HAVE_LIBDEFLATE=1)
endif()
