# Colour reduction benchmarks: every reduction method and ditherer on an A4
# page at 100 dpi, text-like and photo-like; the same binary writes the pages
# and runs single reductions for the side-by-side script reduce-vs-magick.
add_executable(reduce_bench ${CMAKE_CURRENT_LIST_DIR}/reduce_bench.cpp)
target_link_libraries(reduce_bench PRIVATE pl_gif benchmark::benchmark)
