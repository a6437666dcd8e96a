# The SSH object benchmark compares against libssh2 when libssh2-1-dev is installed
# (benchmark only); without it only the library's own rate is measured.
find_library(VELMORA_LIBSSH2_LIB ssh2)
find_path(VELMORA_LIBSSH2_INC libssh2.h)
if(VELMORA_LIBSSH2_LIB AND VELMORA_LIBSSH2_INC)
  target_compile_definitions(bench_SshObject PRIVATE VELMORA_BENCH_LIBSSH2=1)
  target_include_directories(bench_SshObject PRIVATE ${VELMORA_LIBSSH2_INC})
  target_link_libraries(bench_SshObject PRIVATE ${VELMORA_LIBSSH2_LIB})
endif()
