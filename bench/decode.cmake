# GIF decoding of whole files, side by side with giflib's DGifSlurp.
add_executable(decode_bench ${CMAKE_CURRENT_LIST_DIR}/decode_bench.cpp)
# It reads decoded frames, so it sees the unit's private headers as lzw_bench does.
target_include_directories(decode_bench PRIVATE ${PROJECT_SOURCE_DIR}/convert/gif)
target_link_libraries(decode_bench PRIVATE pl_gif benchmark::benchmark pl_testing)
