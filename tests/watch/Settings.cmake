# Tests of the settings that stay between runs (watch/Settings.h). The mount
# tests need root for a private mount namespace and skip without it.
include(${DUNVELO_TEST_TOOLS}/TestTools.cmake)
dunvelo_test(settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsTest.cpp
  LIBS settings dunvelo_testtools)
dunvelo_test(settings_mount_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsMountTest.cpp
  LIBS settings dunvelo_testtools)
# The same units built for Windows (32 and 64 bits) with MinGW-w64; the 64-bit
# build runs under Wine.
add_test(NAME settings_windows
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/windows-settings.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
# Two cross builds and a fresh Wine prefix: 1.5 to 3 minutes on a busy machine.
set_tests_properties(settings_windows PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
# It builds with another compiler and runs nothing of this build: the
# sanitized build has nothing to add to it.
if(DUNVELO_SANITIZE)
  set_tests_properties(settings_windows PROPERTIES DISABLED TRUE)
endif()
