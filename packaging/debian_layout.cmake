# Run by cpack on its staging folder, for what Debian asks beyond the
# install: manual pages and the changelog compressed with gzip -9n, the
# programs without the compiler's notes (as dh_strip leaves it), and a
# game's command in /usr/games (with /usr/bin/vuro-taplimo still working).
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
file(GLOB_RECURSE programs "${root}/*/libexec/vuro-taplimo/vuro" "${root}/*/libexec/vuro-taplimo/vuro-headless")
foreach(program ${programs})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${program}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${program}")
  endif()
endforeach()
file(GLOB_RECURSE pages "${root}/*.6" "${root}/changelog")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${page}")
  endif()
endforeach()

file(GLOB launchers "${root}/*/bin/vuro-taplimo")
foreach(launcher ${launchers})
  get_filename_component(bin "${launcher}" DIRECTORY)
  file(MAKE_DIRECTORY "${bin}/../games")
  file(RENAME "${launcher}" "${bin}/../games/vuro-taplimo")
  # Relative, so that the package unpacked anywhere still finds it.
  file(CREATE_LINK ../games/vuro-taplimo "${launcher}" SYMBOLIC)
endforeach()
