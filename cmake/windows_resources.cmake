# Version information and the application manifest of each Windows program, from the shared templates in
# resources/: the program's name and description go in, the project's version (shown as 1.00) comes from
# project(). The manifest asks for no elevation, common controls version 6, awareness of the system's DPI, and
# names the supported Windows versions.
#
# z512_windows_resources(TARGET PROGRAM name DESCRIPTION text [ICON file.ico])
#   TARGET: the executable, or an object library linked into it; PROGRAM: the file name without ".exe";
#   ICON: an icon to add as the application icon (resource 200), for programs that have no icon of their own.
set(Z512_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR}/../resources)
# The version as the programs show it: 1.00.
if(PROJECT_VERSION_MINOR LESS 10)
  set(Z512_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.0${PROJECT_VERSION_MINOR}")
else()
  set(Z512_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
endif()
function(z512_windows_resources target)
  cmake_parse_arguments(ARG "" "PROGRAM;DESCRIPTION;ICON" "" ${ARGN})
  set(Z512_RC_PROGRAM ${ARG_PROGRAM})
  set(Z512_RC_FILE_NAME ${ARG_PROGRAM}.exe)
  set(Z512_RC_DESCRIPTION ${ARG_DESCRIPTION})
  set(Z512_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0")
  set(Z512_RC_VERSION_DOTS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
  set(Z512_RC_VERSION_TEXT ${Z512_VERSION_TEXT})
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PROGRAM}.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PROGRAM}_program.rc)
  configure_file(${Z512_RESOURCES_DIR}/program.manifest.in ${manifest} @ONLY)
  set(Z512_RC_MANIFEST ${manifest})
  set(Z512_RC_ICON_LINE "")
  set(depends ${manifest})
  if(ARG_ICON)
    set(Z512_RC_ICON_LINE "200 ICON \"${ARG_ICON}\"")
    list(APPEND depends ${ARG_ICON})
  endif()
  configure_file(${Z512_RESOURCES_DIR}/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${depends}")
  target_sources(${target} PRIVATE ${rc})
endfunction()
