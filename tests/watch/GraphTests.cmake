# Tests of the speed graph's data: the ring of samples, the scale and shapes,
# and the summary. Included from tests/, beside the other tests of watch/.
dunvelo_test(speed_history_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SpeedHistoryTest.cpp
  LIBS watch_graph)
dunvelo_test(graph_layout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GraphLayoutTest.cpp
  LIBS watch_graph)
set_target_properties(speed_history_test graph_layout_test PROPERTIES
  AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
