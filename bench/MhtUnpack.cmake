# The unpack benchmark writes its MHT with Python's email package (test tool helpers of tests/).
target_include_directories(bench_MhtUnpack PRIVATE ${CMAKE_SOURCE_DIR}/tests)
