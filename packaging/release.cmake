# The release this tree makes: read by packaging/CMakeLists.txt and by
# write_metainfo.cmake run on its own.
set(VURO_RELEASE_DATE 2026-12-22)
set(VURO_RELEASE_DATE_RFC2822 "Tue, 22 Dec 2026 00:00:00 +0000")
set(VURO_DEB_VERSION 1.0~beta)
