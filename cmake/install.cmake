# Install rules and packages. On Linux: the binary, the man page, and the media in MEDIA_DIR,
# the folder that the server probes last, whatever the prefix; `cpack -G DEB` makes the .deb. On
# Windows: a zip that unpacks to one folder with the exe, skins/, library/ and the README; the
# server finds the media there because they sit beside the exe in its working directory.
include(GNUInstallDirs)

set(PACKAGE_MAINTAINER "lagoon-07-dub maintainers <${CONTACT_EMAIL}>" CACHE STRING
    "Maintainer field of the .deb: a name and an address in angle brackets")

# Whatever media are in the tree when CMake runs; a photo or track added later re-runs it.
file(GLOB media_skins CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/skins/*.jpg")
file(GLOB media_tracks CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/library/*.mp3")

if(WIN32)
  install(TARGETS lagoon-07-dub RUNTIME DESTINATION .)
  install(FILES ${media_skins} DESTINATION skins)
  install(FILES ${media_tracks} DESTINATION library)
  install(FILES README.md LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  install(TARGETS lagoon-07-dub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The page names the version, which comes from the project like everywhere else; Debian ships
  # manual pages compressed.
  configure_file(man/lagoon-07-dub.1 "${PROJECT_BINARY_DIR}/man/lagoon-07-dub.1" @ONLY)
  file(ARCHIVE_CREATE OUTPUT "${PROJECT_BINARY_DIR}/man/lagoon-07-dub.1.gz"
       PATHS "${PROJECT_BINARY_DIR}/man/lagoon-07-dub.1" FORMAT raw COMPRESSION GZip)
  install(FILES "${PROJECT_BINARY_DIR}/man/lagoon-07-dub.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  # The server probes exactly these folders (MEDIA_DIR); they do not move with the prefix.
  install(FILES ${media_skins} DESTINATION ${MEDIA_DIR}/skins)
  install(FILES ${media_tracks} DESTINATION ${MEDIA_DIR}/library)
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "sonodecks")
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "One console program that serves its player page, skin photos and tracks on 127.0.0.1 and opens the page in the default browser. The page has twenty colour themes, photographic skins, an equalizer, a spectrum visualizer, a speed control, a binaural-beat generator and a demo mode.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
