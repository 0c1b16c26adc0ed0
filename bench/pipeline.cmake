# The page image converter as a command (pageconv), a page file maker that
# uses the driver's writer (pagefixture), and the side-by-side script
# page-vs-peers that times pageconv against ImageMagick doing the same work.
add_executable(pageconv ${CMAKE_CURRENT_LIST_DIR}/pageconv.cpp)
target_link_libraries(pageconv PRIVATE pl_pipeline)
add_executable(pagefixture ${CMAKE_CURRENT_LIST_DIR}/pagefixture.cpp)
target_link_libraries(pagefixture PRIVATE pl_pagefile)

# The resampler alone, for before-and-after figures of its inner loops.
add_executable(resample_bench ${CMAKE_CURRENT_LIST_DIR}/resample_bench.cpp)
target_link_libraries(resample_bench PRIVATE pl_pipeline benchmark::benchmark)
