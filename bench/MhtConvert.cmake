# The converter benchmark starts nginx with the test peer helpers of tests/http and runs wget.
target_include_directories(bench_MhtConvert PRIVATE ${CMAKE_SOURCE_DIR}/tests)
