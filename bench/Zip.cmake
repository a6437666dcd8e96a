# The zip benchmark also measures libzip (libzip-dev) for opening and name lookups.
find_library(VELMORA_LIBZIP zip)
if(VELMORA_LIBZIP)
  target_link_libraries(bench_Zip PRIVATE ${VELMORA_LIBZIP})
  target_compile_definitions(bench_Zip PRIVATE VELMORA_HAVE_LIBZIP=1)
endif()
