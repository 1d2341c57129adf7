# Fails when a game folder includes anything of the host or of the
# platform's inside, or when a folder includes one above it in the layer
# order: only platform/platform.h, the C++ library and the game's own
# headers are allowed there, each folder reaching down only.
#
# The layers, lowest first: services/ (the event log, numbers as text) is
# what every folder above uses, and stands on platform/platform.h alone.
set(layers services graphics animation game records shell)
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
        if(header STREQUAL "platform/platform.h" OR included STREQUAL unit)
          # the door to the host, or the file's own header
        elseif(header MATCHES "^platform/" OR included_rank EQUAL -1)
          list(APPEND failures "${name}: \"${header}\" (not of the game)")
        elseif(included_rank GREATER rank)
          list(APPEND failures "${name}: \"${header}\" (${folder}/ is above ${dir}/)")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "the include policy is broken:\n  ${text}")
endif()
message(STATUS "include policy kept")
