# The preview refresh of a GIF page: an A4 page file converted with the
# factory settings (web palette, nearest colour) to the bitmap handed back,
# without saving, as the page preview does for every page it shows.
add_executable(gifpage_bench ${CMAKE_CURRENT_LIST_DIR}/gifpage_bench.cpp)
target_link_libraries(gifpage_bench PRIVATE pl_pipeline pl_pagefile benchmark::benchmark)
