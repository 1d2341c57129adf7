# Run by cpack on its staging folder (one folder a package), for what
# Debian asks beyond the install: manual pages and the changelog compressed
# with gzip -9n, the programs without the compiler's notes (as dh_strip
# leaves them), a game's command in /usr/games, and the server's settings
# file in /etc.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
file(GLOB programs "${root}/*/usr/libexec/vuro-taplimo/vuro" "${root}/*/usr/libexec/vuro-taplimo/vuro-headless"
     "${root}/*/usr/bin/vuro-board")
foreach(program ${programs})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${program}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${program}")
  endif()
endforeach()
file(GLOB_RECURSE pages "${root}/*.6" "${root}/*.8" "${root}/*/changelog")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${page}")
  endif()
endforeach()

# The game's launcher in /usr/games alone, as Debian wants of a game (and
# every user's PATH there has it); the desktop entry names it there.
file(GLOB_RECURSE launchers "${root}/*/usr/bin/vuro-taplimo")
foreach(launcher ${launchers})
  get_filename_component(usr "${launcher}" DIRECTORY)
  get_filename_component(usr "${usr}" DIRECTORY)
  file(MAKE_DIRECTORY "${usr}/games")
  file(RENAME "${launcher}" "${usr}/games/vuro-taplimo")
  file(GLOB others "${usr}/bin/*")
  if(NOT others)
    file(REMOVE_RECURSE "${usr}/bin")
  endif()
  file(GLOB entries "${usr}/share/applications/*.desktop")
  foreach(entry ${entries})
    file(READ "${entry}" text)
    string(REPLACE "\"/usr/bin/vuro-taplimo\"" "\"/usr/games/vuro-taplimo\"" text "${text}")
    file(WRITE "${entry}" "${text}")
  endforeach()
endforeach()

# /usr/etc is no place of Debian's: the settings file goes to /etc, a
# conffile (packaging/board.conffiles).
file(GLOB_RECURSE settings "${root}/*/usr/etc/vuro-board.conf")
foreach(file ${settings})
  get_filename_component(etc "${file}" DIRECTORY)
  get_filename_component(usr "${etc}" DIRECTORY)
  get_filename_component(top "${usr}" DIRECTORY)
  file(MAKE_DIRECTORY "${top}/etc")
  file(RENAME "${file}" "${top}/etc/vuro-board.conf")
  file(GLOB others "${etc}/*")
  if(NOT others)
    file(REMOVE_RECURSE "${etc}")
  endif()
endforeach()
