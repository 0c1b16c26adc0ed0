# The converter's start-up to its first drawn window (converter-startup
# times it; --grab saves the window as a picture).
add_executable(converter_startup ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
target_link_libraries(converter_startup PRIVATE pl_app)

# The converter's work inside its window: preview refreshes and whole
# conversion runs (converter-work sets up the job and compares with ImageMagick).
add_executable(converter_work ${CMAKE_CURRENT_LIST_DIR}/converterwork.cpp)
target_link_libraries(converter_work PRIVATE pl_app)
