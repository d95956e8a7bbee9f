# A launcher variant: the shared launcher objects with its own settings.
function(add_launcher target)
  cmake_parse_arguments(ARG "" "APP_NAME;VERSION;OUTPUT_DIR" "" ${ARGN})
  set(SETTING_APP_NAME "${ARG_APP_NAME}")
  set(SETTING_VERSION "${ARG_VERSION}")
  set(settings ${CMAKE_CURRENT_BINARY_DIR}/settings/${target}/settings.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/launcher/launcher/settings.cpp.in ${settings} @ONLY)
  add_executable(${target} WIN32 ${settings})
  target_link_libraries(${target} PRIVATE launcher_main launcher_resources)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME launcher
                                             RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
endfunction()

# An updater variant: the shared updater objects with its own settings.
function(add_updater target)
  cmake_parse_arguments(ARG "" "APP_NAME;APP_EXE;ENV;UPDATE_HOST;OUTPUT_DIR" "" ${ARGN})
  set(SETTING_APP_NAME "${ARG_APP_NAME}")
  set(SETTING_APP_EXE "${ARG_APP_EXE}")
  set(SETTING_ENV "${ARG_ENV}")
  set(SETTING_UPDATE_HOST "${ARG_UPDATE_HOST}")
  set(settings ${CMAKE_CURRENT_BINARY_DIR}/settings/${target}/settings.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/updater/updater/settings.cpp.in ${settings} @ONLY)
  add_executable(${target} ${settings})
  target_link_libraries(${target} PRIVATE updater_main)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME updater
                                             RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
endfunction()
