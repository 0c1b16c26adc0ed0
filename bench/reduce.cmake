# Colour reduction benchmarks: every reduction method and ditherer on an A4
# page at 100 dpi, text-like and photo-like; the same binary writes the pages
# and runs single reductions for the side-by-side script reduce-vs-magick.
add_executable(reduce_bench ${CMAKE_CURRENT_LIST_DIR}/reduce_bench.cpp)
# It times the unit's internals (the ditherers and lookups), so it reads the unit's private
# headers; scripts/check-layering allows bench/ that one exception.
target_include_directories(reduce_bench PRIVATE ${PROJECT_SOURCE_DIR}/convert/gif)
target_link_libraries(reduce_bench PRIVATE pl_gif benchmark::benchmark)
