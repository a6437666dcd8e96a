# The SSH channel benchmark compares against libssh2 for the aes-ctr pairs when libssh2-1-dev is
# installed (benchmark only); OpenSSH's ssh is the peer of every cipher either way.
find_library(VELMORA_LIBSSH2_LIB ssh2)
find_path(VELMORA_LIBSSH2_INC libssh2.h)
if(VELMORA_LIBSSH2_LIB AND VELMORA_LIBSSH2_INC)
  target_compile_definitions(bench_SshChannel PRIVATE VELMORA_BENCH_LIBSSH2=1)
  target_include_directories(bench_SshChannel PRIVATE ${VELMORA_LIBSSH2_INC})
  target_link_libraries(bench_SshChannel PRIVATE ${VELMORA_LIBSSH2_LIB})
endif()
