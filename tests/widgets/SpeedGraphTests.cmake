# Tests of the speed graph's widget, offscreen: what it draws and what a screen
# reader is told. Included from tests/.
dunvelo_test(speed_graph_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SpeedGraphTest.cpp
  LIBS ui_graph)
