# Writes the site's service worker (sw.js) from its template: the files it
# keeps, and a version that is a digest of them all, so that any change to
# the site makes a new worker with a new cache.
#   cmake -DSITE=DIR -DFILES=a,b,... -DTEMPLATE=sw.js.in -DOUTPUT=DIR/sw.js -P service_worker.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(digests "")
set(names "")
foreach(name ${FILES})
  file(SHA256 ${SITE}/${name} digest)
  string(APPEND digests "${name} ${digest}\n")
  list(APPEND names "'${name}'")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 VURO_SITE_VERSION)
list(JOIN names ", " VURO_SITE_FILES)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
