# Publishing a converted document's folder with our FTP client (publish_bench),
# timed against lftp's mirror -R by publish-vs-lftp.
add_executable(publish_bench ${CMAKE_CURRENT_LIST_DIR}/publish_bench.cpp)
target_link_libraries(publish_bench PRIVATE pl_ics)
