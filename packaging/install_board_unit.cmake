# Run by the install: vuro-board.service starts the command by its full
# path, which is known only now (cmake --install --prefix, cpack).
set(unit "${CMAKE_INSTALL_PREFIX}/lib/systemd/system/vuro-board.service")
set(VURO_BOARD_COMMAND "${CMAKE_INSTALL_PREFIX}/${VURO_BOARD_BINDIR}/vuro-board")
# A unit's quoting: " and \ take a backslash inside the quotes the
# template puts around it; % and $ are doubled.
string(REGEX REPLACE "([\"\\\\])" "\\\\\\1" VURO_BOARD_COMMAND "${VURO_BOARD_COMMAND}")
string(REPLACE "%" "%%" VURO_BOARD_COMMAND "${VURO_BOARD_COMMAND}")
string(REPLACE "$" "$$" VURO_BOARD_COMMAND "${VURO_BOARD_COMMAND}")
message(STATUS "Installing: $ENV{DESTDIR}${unit}")
configure_file("${VURO_BOARD_UNIT_TEMPLATE}" "$ENV{DESTDIR}${unit}" @ONLY)
file(CHMOD "$ENV{DESTDIR}${unit}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit}")
