# The visualisers draw with Qt, so they live apart from the Qt-free player.
add_library(vu2vis STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/bass_simple_vis.h
  ${CMAKE_CURRENT_SOURCE_DIR}/bass_simple_vis.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/spectrum_vis.h
  ${CMAKE_CURRENT_SOURCE_DIR}/spectrum_vis.cpp
)
target_link_libraries(vu2vis PUBLIC vu2audio Qt6::Widgets)
vu2_warnings(vu2vis)
