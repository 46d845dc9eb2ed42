# The speed graph's data, widget-free: the ring of samples, the scale, the
# shapes to draw and the summary for screen readers. Included from the top
# level, so that the other libraries of watch/ keep a list of their own.
add_library(watch_graph STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SpeedHistory.h ${CMAKE_CURRENT_LIST_DIR}/SpeedHistory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GraphLayout.h ${CMAKE_CURRENT_LIST_DIR}/GraphLayout.cpp)
target_include_directories(watch_graph PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(watch_graph PUBLIC traffic)
# Plain C++: no Qt code generation.
set_target_properties(watch_graph PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
