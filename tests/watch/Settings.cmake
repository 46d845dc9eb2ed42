# Tests of the settings that stay between runs (watch/Settings.h). The mount
# tests need root for a private mount namespace and skip without it.
include(${DUNVELO_TEST_TOOLS}/TestTools.cmake)
dunvelo_test(settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsTest.cpp
  LIBS settings dunvelo_testtools)
dunvelo_test(settings_mount_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsMountTest.cpp
  LIBS settings dunvelo_testtools)
