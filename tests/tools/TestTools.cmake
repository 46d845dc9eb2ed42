# Fixtures that tests share: temporary directories, child processes stopped by
# pid, a private system bus with a logind mock, a private session bus with a
# notification daemon mock, ALSA writing to a file, and a JACK dummy server. A
# test directory that wants them writes
#
#   include(${DUNVELO_TEST_TOOLS}/TestTools.cmake)
#   dunvelo_test(my_test SOURCES ... LIBS dunvelo_testtools ...)
#
# and includes "PrivateLogind.h", "PrivateNotifications.h", "AlsaFile.h",
# "JackDummy.h", "TempDir.h" or "ChildProcess.h". Including this file more than once is harmless.
if(NOT TARGET dunvelo_testtools)
  add_library(dunvelo_testtools STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ChildProcess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PrivateBus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PrivateLogind.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PrivateNotifications.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JackDummy.cpp)
  target_include_directories(dunvelo_testtools PUBLIC ${CMAKE_CURRENT_LIST_DIR})
endif()
