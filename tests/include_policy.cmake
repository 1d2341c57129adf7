# Fails when a game folder includes anything of the host or of the
# platform's inside: only platform/platform.h, the C++ library and the game's
# own headers are allowed there.
set(allowed_system
  algorithm array bit cmath cstddef cstdint cstdlib cstring initializer_list
  iterator limits numbers optional span string string_view type_traits utility
  vector)
set(failures "")
foreach(dir shell graphics animation game records)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        list(FIND allowed_system "${CMAKE_MATCH_1}" found)
        if(found EQUAL -1)
          list(APPEND failures "${file}: <${CMAKE_MATCH_1}>")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header "${CMAKE_MATCH_1}")
        if(header MATCHES "^platform/" AND NOT header STREQUAL "platform/platform.h")
          list(APPEND failures "${file}: \"${header}\"")
        elseif(NOT header MATCHES "^(platform|shell|graphics|animation|game|records)/")
          list(APPEND failures "${file}: \"${header}\"")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "game code reaches past platform/platform.h:\n  ${text}")
endif()
message(STATUS "include policy kept")
