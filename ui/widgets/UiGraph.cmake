# The speed graph's widget, on top of watch_graph. Included from the top level,
# so that the other widgets of ui/widgets keep a list of their own.
add_library(ui_graph STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SpeedGraph.h ${CMAKE_CURRENT_LIST_DIR}/SpeedGraph.cpp)
target_include_directories(ui_graph PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ui_graph PUBLIC watch_graph Qt6::Widgets)
