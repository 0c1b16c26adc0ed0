# Composition of a 100-frame 500 x 500 animation by the animation painter,
# for the side-by-side script compose-vs-peers (Pillow, ImageMagick -coalesce).
add_executable(compose_bench ${CMAKE_CURRENT_LIST_DIR}/compose_bench.cpp)
# It puts in a clock that never waits, so it reads the unit's private headers
# (the exception scripts/check-layering allows bench/).
target_include_directories(compose_bench PRIVATE ${PROJECT_SOURCE_DIR}/convert/gif)
target_link_libraries(compose_bench PRIVATE pl_gif)
