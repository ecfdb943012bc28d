enable_language(RC)
# The Windows program: the window launcher, and the executable's icon and
# version resources (the version is the project's, the same as the Debian
# package's).
set(KORVEL_ICON "${CMAKE_BINARY_DIR}/generated/korvel-lustrado.ico")
add_custom_command(
  OUTPUT "${KORVEL_ICON}"
  COMMAND convert "${CMAKE_SOURCE_DIR}/assets/public/medias/logos/logo-lustrado-256.png"
          -define icon:auto-resize=256,64,48,32,16 "${KORVEL_ICON}"
  DEPENDS "${CMAKE_SOURCE_DIR}/assets/public/medias/logos/logo-lustrado-256.png"
  COMMENT "Making the program's icon"
  VERBATIM)
configure_file("${CMAKE_SOURCE_DIR}/packaging/windows/korvel-lustrado.rc.in"
               "${CMAKE_BINARY_DIR}/generated/korvel-lustrado.rc" @ONLY)
set_source_files_properties("${CMAKE_BINARY_DIR}/generated/korvel-lustrado.rc" PROPERTIES
  OBJECT_DEPENDS "${KORVEL_ICON}")
list(APPEND KORVEL_MAIN_SOURCES host/shell/window_edge.cpp
     "${CMAKE_BINARY_DIR}/generated/korvel-lustrado.rc")
