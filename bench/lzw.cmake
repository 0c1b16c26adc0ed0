# LZW encoding alone on A4 pages, side by side with giflib's encoder.
add_executable(lzw_bench ${CMAKE_CURRENT_LIST_DIR}/lzw_bench.cpp)
# It times the unit's internals (the encoders), so it reads the unit's private
# headers; scripts/check-layering allows bench/ that one exception.
target_include_directories(lzw_bench PRIVATE ${PROJECT_SOURCE_DIR}/convert/gif)
target_link_libraries(lzw_bench PRIVATE pl_gif benchmark::benchmark pl_testing)
