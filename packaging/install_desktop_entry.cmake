# Run by the install: the desktop entry starts the launcher by its full
# path, so that a prefix off the PATH works from the menu too. The prefix is
# known only now (cmake --install --prefix, cpack). --no-terminal tells the
# launcher nobody reads the game's standard error: a fatal error at the
# start is shown in a message box as well.
set(launcher "${CMAKE_INSTALL_PREFIX}/${VURO_BINDIR}/vuro-taplimo")
# The entry's quoting rules: inside double quotes, " ` $ \ take a
# backslash; then every backslash is doubled again as the string's own
# escape, and % is written %%.
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${launcher}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(VURO_EXEC "\"${quoted}\"")
# Written straight into place: installs into other prefixes may run beside.
set(entry "${CMAKE_INSTALL_PREFIX}/${VURO_APPLICATIONS_DIR}/${VURO_DESKTOP_NAME}")
message(STATUS "Installing: $ENV{DESTDIR}${entry}")
configure_file("${VURO_DESKTOP_TEMPLATE}" "$ENV{DESTDIR}${entry}" @ONLY)
file(CHMOD "$ENV{DESTDIR}${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
