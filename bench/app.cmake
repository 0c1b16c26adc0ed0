# The converter's start-up to its first drawn window (converter-startup
# times it; --grab saves the window as a picture).
add_executable(converter_startup ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
target_link_libraries(converter_startup PRIVATE pl_app)
