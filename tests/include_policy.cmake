# Fails when a game folder includes anything of the host or of the
# platform's inside, or when a folder includes one above it in the layer
# order: only platform/platform.h, the C++ library and the game's own
# headers are allowed there, each folder reaching down only.
#
# The layers, lowest first: services/ (the event log, numbers as text) is
# what every folder above uses, and stands on platform/platform.h alone.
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
