# The JPEG picture class over the system's libjpeg (libjpeg62-turbo on Debian).
find_package(JPEG REQUIRED)
add_library(pl_jpeg STATIC ${CMAKE_CURRENT_LIST_DIR}/Jpeg.cpp)
target_link_libraries(pl_jpeg PUBLIC pl_vcl JPEG::JPEG)

paperlark_test(jpeg_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/JpegTest.cpp
  LIBS pl_jpeg LABELS peer)
