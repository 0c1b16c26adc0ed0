# LZW encoding alone on A4 pages, side by side with giflib's encoder.
find_package(benchmark QUIET)
find_library(LZW_BENCH_GIFLIB gif)
if(benchmark_FOUND AND LZW_BENCH_GIFLIB AND TARGET pl_gif)
  add_executable(lzw_bench ${CMAKE_CURRENT_LIST_DIR}/lzw_bench.cpp)
  target_include_directories(lzw_bench PRIVATE ${PROJECT_SOURCE_DIR}/convert/gif/tests/support)
  target_link_libraries(lzw_bench PRIVATE pl_gif benchmark::benchmark ${LZW_BENCH_GIFLIB})
endif()
