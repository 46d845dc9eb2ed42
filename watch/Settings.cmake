# The settings that stay between runs (Settings.h): standard C++ only, with the
# file's system part picked per platform, so both windows link the same library.
add_library(settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PowerAction.h
  ${CMAKE_CURRENT_LIST_DIR}/Settings.h ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsFile.h)
if(WIN32)
  target_sources(settings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SettingsFile_windows.cpp)
else()
  target_sources(settings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SettingsFile_linux.cpp)
endif()
target_include_directories(settings PUBLIC ${CMAKE_CURRENT_LIST_DIR})
set_target_properties(settings PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
