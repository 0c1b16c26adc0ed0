# The named mutex and process start-up of the Win32 layer, kept apart so that
# the printer driver links them without the rest of the layer.
add_library(pl_win32_proc STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Mutex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Spawn.cpp)
# Included as "win32/...", so a reader sees the layer at the include.
target_include_directories(pl_win32_proc PUBLIC ${CMAKE_SOURCE_DIR}/platform)
set_target_properties(pl_win32_proc PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
