# Writes the AppStream metainfo from its template: the home page and the
# screenshot only when a release names them (an address that cannot be
# reached fails the full validation). Included by packaging/CMakeLists.txt;
# the tests run it with -P to check the release form:
#   cmake -DVURO_HOMEPAGE=URL -DVURO_SCREENSHOT_URL=URL -DTEMPLATE=IN -DOUTPUT=XML -P write_metainfo.cmake
function(vuro_write_metainfo template output)
  set(VURO_METAINFO_URL "")
  set(VURO_METAINFO_SCREENSHOTS "")
  if(VURO_HOMEPAGE)
    set(VURO_METAINFO_URL "  <url type=\"homepage\">${VURO_HOMEPAGE}</url>\n")
  endif()
  if(VURO_SCREENSHOT_URL)
    string(CONCAT VURO_METAINFO_SCREENSHOTS
      "  <screenshots>\n"
      "    <screenshot type=\"default\">\n"
      "      <caption>The menu over the gallery's backdrop</caption>\n"
      "      <image type=\"source\" width=\"1280\" height=\"960\">${VURO_SCREENSHOT_URL}</image>\n"
      "    </screenshot>\n"
      "  </screenshots>\n")
  endif()
  configure_file(${template} ${output} @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
  vuro_write_metainfo(${TEMPLATE} ${OUTPUT})
endif()
