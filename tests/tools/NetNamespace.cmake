# The network-namespace fixture (NetNamespace.h): namespaces a test creates and
# deletes, commands and functions run inside them. A test directory that wants it
# writes
#
#   include(${DUNVELO_TEST_TOOLS}/NetNamespace.cmake)
#   dunvelo_test(my_test SOURCES ... LIBS dunvelo_netns ...)
#
# Including this file more than once is harmless.
if(NOT TARGET dunvelo_netns)
  add_library(dunvelo_netns STATIC ${CMAKE_CURRENT_LIST_DIR}/NetNamespace.cpp)
  target_include_directories(dunvelo_netns PUBLIC ${CMAKE_CURRENT_LIST_DIR})
endif()
