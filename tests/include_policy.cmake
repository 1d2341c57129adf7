# Fails when a game folder includes anything of the host or of the
# platform's inside, or when a folder includes one above it in the layer
# order: only platform/platform.h, the C++ library and the game's own
# headers are allowed there, each folder reaching down only.
#
# The layers, lowest first: services/ (the event log, numbers as text) is
# what every folder above uses, and stands on platform/platform.h alone.
cmake_minimum_required(VERSION 3.25)

# Below them all is the board's core (board/core/): it includes nothing but
# itself and the C++ library; the platform may use it, the game folders
# only its hiscore file's layout, PCX rows and the data files' places (no
# host in any), and the board's server nothing else of
# the game but the glyphs of its font (data alone).
set(layers services graphics animation game records shell)
set(core_for_the_game board/core/hiscore_file.h board/core/pcx_rows.h board/core/data_files.h)
set(game_for_the_server graphics/font_glyphs.h)
set(allowed_system
  algorithm array bit cmath cstddef cstdint cstdlib cstring initializer_list
  iterator limits numbers optional span string string_view type_traits utility
  vector)
set(failures "")
foreach(dir ${layers})
  list(FIND layers ${dir} rank)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cpp)
  foreach(file ${files})
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    string(REGEX REPLACE "\\.(h|cpp)$" "" unit ${name})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        list(FIND allowed_system "${CMAKE_MATCH_1}" found)
        if(found EQUAL -1)
          list(APPEND failures "${name}: <${CMAKE_MATCH_1}>")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header "${CMAKE_MATCH_1}")
        string(REGEX REPLACE "\\.h$" "" included ${header})
        string(REGEX REPLACE "/.*" "" folder ${header})
        list(FIND layers "${folder}" included_rank)
        list(FIND core_for_the_game "${header}" core_found)
        if(header STREQUAL "platform/platform.h" OR included STREQUAL unit OR NOT core_found EQUAL -1)
          # the door to the host, the file's own header, or the hiscore file's layout
        elseif(header MATCHES "^platform/" OR included_rank EQUAL -1)
          list(APPEND failures "${name}: \"${header}\" (not of the game)")
        elseif(included_rank GREATER rank)
          list(APPEND failures "${name}: \"${header}\" (${folder}/ is above ${dir}/)")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# Inside platform/: the machine (the emulated PC) includes no service and
# no backend; the native services (capture, network, watch) stand on the
# machine, not on each other; a backend uses the machine and the services,
# never another backend; program_start.cpp picks among them all. A library
# below them all (another folder) is theirs to use. Nothing there includes
# the game, the server, the tests or the tools.
# A header named *_internal.h is private to its own folder, so a backend
# sees only the machine's public headers. The machine's rooms
# (platform/machine/*/) include the machine's top level, their own files
# and what the "May include:" line of their README.md names: `room/` for
# all of a room, `room/file.h` for one header.
set(platform_services capture network watch)
set(platform_never board tests tools)
set(platform_backends headless sdl web)
file(GLOB_RECURSE platform_files ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp)
foreach(file ${platform_files})
  file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
  string(REGEX REPLACE "/[^/]*$" "" own_dir ${name})
  set(folder "")
  if(name MATCHES "^platform/([^/]+)/")
    set(folder "${CMAKE_MATCH_1}")
  endif()
  set(room "")
  if(name MATCHES "^platform/machine/([^/]+)/")
    set(room "${CMAKE_MATCH_1}")
    if(NOT DEFINED room_uses_${room})
      set(room_uses_${room} "")
      set(readme ${SOURCE_DIR}/platform/machine/${room}/README.md)
      if(NOT EXISTS ${readme})
        list(APPEND failures "platform/machine/${room}/: a room without a README.md")
      else()
        # The paragraph from "May include:" to the next blank line.
        file(READ ${readme} text)
        string(REGEX MATCH "\nMay include:[^\n]*(\n[^\n]+)*" uses "\n${text}")
        if(uses STREQUAL "")
          list(APPEND failures "platform/machine/${room}/README.md: no \"May include:\" line")
        endif()
        string(REGEX MATCHALL "`[^`]+`" uses "${uses}")
        string(REPLACE "`" "" uses "${uses}")
        set(room_uses_${room} "${uses}")
      endif()
    endif()
  endif()
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "/[^/]*$" "" header_dir ${header})
    set(header_folder "")
    if(header MATCHES "^platform/([^/]+)/")
      set(header_folder "${CMAKE_MATCH_1}")
    endif()
    string(REGEX REPLACE "/.*" "" top ${header})
    list(FIND layers "${top}" game_rank)
    list(FIND platform_never "${top}" never)
    if(header MATCHES "\\.cpp$")
      list(APPEND failures "${name}: \"${header}\" (a source file)")
    elseif(NOT game_rank EQUAL -1)
      list(APPEND failures "${name}: \"${header}\" (the game stands above the platform)")
    elseif(header MATCHES "^board/core/")
      # the board's core, below the platform (checked below)
    elseif(NOT never EQUAL -1)
      list(APPEND failures "${name}: \"${header}\" (${top}/ is no part of the game's program)")
    elseif(NOT header MATCHES "^platform/")
      # a library below the platform
    elseif(header MATCHES "_internal\\.h$" AND NOT (own_dir STREQUAL header_dir OR own_dir MATCHES "^${header_dir}/"))
      list(APPEND failures "${name}: \"${header}\" (private to ${header_dir}/)")
    elseif(header STREQUAL "platform/platform.h" OR (header_folder STREQUAL folder AND NOT folder STREQUAL "machine"))
      # the door, or the folder's own
    elseif(folder STREQUAL "")
      # program_start.cpp: the start, which picks a backend
    elseif(folder STREQUAL "machine")
      if(NOT header_folder IN_LIST platform_services AND NOT header_folder IN_LIST platform_backends)
        # the machine's own, or a library below it
      else()
        list(APPEND failures "${name}: \"${header}\" (the machine stands below ${header_folder}/)")
      endif()
      if(NOT room STREQUAL "" AND header MATCHES "^platform/machine/([^/]+)/")
        set(header_room "${CMAKE_MATCH_1}")
        string(REGEX REPLACE "^platform/machine/" "" short ${header})
        list(FIND room_uses_${room} "${header_room}/" whole)
        list(FIND room_uses_${room} "${short}" one)
        if(NOT header_room STREQUAL room AND whole EQUAL -1 AND one EQUAL -1)
          list(APPEND failures "${name}: \"${header}\" (${room}/ may not use ${header_room}/)")
        endif()
      endif()
    elseif(folder IN_LIST platform_services)
      if(header_folder IN_LIST platform_services OR header_folder IN_LIST platform_backends)
        list(APPEND failures "${name}: \"${header}\" (a service stands on the machine, not on ${header_folder}/)")
      endif()
    elseif(folder IN_LIST platform_backends)
      if(header_folder IN_LIST platform_backends)
        list(APPEND failures "${name}: \"${header}\" (a backend never uses another backend)")
      endif()
    endif()
  endforeach()
endforeach()

# The quoted includes of each file under `dir`, as "FILE|HEADER" pairs.
function(quoted_includes dir out)
  set(pairs "")
  file(GLOB_RECURSE files ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cpp)
  foreach(file ${files})
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        list(APPEND pairs "${name}|${CMAKE_MATCH_1}")
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        list(APPEND pairs "${name}|<${CMAKE_MATCH_1}>")
      endif()
    endforeach()
  endforeach()
  set(${out} "${pairs}" PARENT_SCOPE)
endfunction()

# The board's core: itself and the C++ library's headers (no host library).
quoted_includes(board/core pairs)
foreach(pair ${pairs})
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 header)
  if(header MATCHES "^<")
    if(header MATCHES "[./]")
      list(APPEND failures "${name}: ${header} (the board's core uses the C++ library alone)")
    endif()
  elseif(NOT header MATCHES "^board/core/")
    list(APPEND failures "${name}: \"${header}\" (the board's core includes only itself)")
  endif()
endforeach()

# The platform reaches the board through its core alone.
quoted_includes(platform pairs)
foreach(pair ${pairs})
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 header)
  if(header MATCHES "^board/" AND NOT header MATCHES "^board/core/")
    list(APPEND failures "${name}: \"${header}\" (the server's: the platform uses board/core/)")
  endif()
endforeach()

# The server: its own folders and the core, nothing of the game.
quoted_includes(board pairs)
foreach(pair ${pairs})
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 header)
  list(FIND game_for_the_server "${header}" allowed)
  if(NOT name MATCHES "^board/core/" AND NOT header MATCHES "^<" AND NOT header MATCHES "^board/"
     AND allowed EQUAL -1)
    list(APPEND failures "${name}: \"${header}\" (the server includes nothing of the game but board/core/)")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "the include policy is broken:\n  ${text}")
endif()
message(STATUS "include policy kept")
