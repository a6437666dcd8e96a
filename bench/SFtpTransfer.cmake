# The SFTP transfer benchmark also compares against libssh2 when libssh2-1-dev is installed
# (benchmark only); without it only the sftp -b comparison runs.
find_library(VELMORA_LIBSSH2_LIB ssh2)
find_path(VELMORA_LIBSSH2_INC libssh2.h)
if(VELMORA_LIBSSH2_LIB AND VELMORA_LIBSSH2_INC)
  target_compile_definitions(bench_SFtpTransfer PRIVATE VELMORA_BENCH_LIBSSH2=1)
  target_include_directories(bench_SFtpTransfer PRIVATE ${VELMORA_LIBSSH2_INC})
  target_link_libraries(bench_SFtpTransfer PRIVATE ${VELMORA_LIBSSH2_LIB})
endif()
