# LZW encoding alone on A4 pages, side by side with giflib's encoder.
add_executable(lzw_bench ${CMAKE_CURRENT_LIST_DIR}/lzw_bench.cpp)
target_link_libraries(lzw_bench PRIVATE pl_gif benchmark::benchmark pl_testing)
