# After `cmake --install`: the desktop's databases learn of the new file types,
# desktop entry and icons. A staged install (DESTDIR, as CPack makes one) is
# left alone: there the package manager's own triggers do it.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    foreach(corvexTool
        "update-mime-database;${CMAKE_INSTALL_PREFIX}/share/mime"
        "update-desktop-database;-q;${CMAKE_INSTALL_PREFIX}/share/applications"
        "gtk-update-icon-cache;-q;-t;-f;${CMAKE_INSTALL_PREFIX}/share/icons/hicolor")
      list(GET corvexTool 0 corvexProgram)
      find_program(corvexFound "${corvexProgram}")
      if(corvexFound)
        list(SUBLIST corvexTool 1 -1 corvexArgs)
        execute_process(COMMAND "${corvexFound}" ${corvexArgs} RESULT_VARIABLE corvexResult)
        if(NOT corvexResult EQUAL 0)
          message(WARNING "${corvexProgram} failed (${corvexResult})")
        endif()
      endif()
      unset(corvexFound CACHE)
      unset(corvexFound)
    endforeach()
  endif()
]])

# A Debian package: `cpack -G DEB` in the build folder writes corvex_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME corvex)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Corvex")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns device recordings (.h264, .h265) into MP4 files")
set(CPACK_PACKAGE_DESCRIPTION
  "Corvex turns the recordings that a family of video devices writes (H.264 or\n"
  "H.265 video with an info header and G.711 A-law sound woven in) into MP4\n"
  "files without re-encoding the video. It has a desktop program, Corvex, and a\n"
  "command line program, corvex-cli.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageStrip.cmake")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Debian revision: the package's version is 1.0-1, and its changelog is
# changelog.Debian.gz, as for any package that is not Debian's own software.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CORVEX_DEBIAN_VERSION "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
# Whoever builds a package to hand out names themselves here
# (-DCORVEX_MAINTAINER="Name <address>"); the Debian tools' DEBFULLNAME and
# DEBEMAIL give the first value when they are set.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(corvexMaintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(corvexMaintainer "Corvex developers <developers@corvex.example>")
endif()
set(CORVEX_MAINTAINER "${corvexMaintainer}" CACHE STRING
  "Maintainer of the Debian package, as \"Name <address>\" (its Maintainer field and changelog)")
unset(corvexMaintainer)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVEX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binaries; Qt's platform plugins are loaded at run
# time, so no library names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# bash-completion loads corvex-cli's completion when the command is first used.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, bash-completion")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The package's own documents: its copyright file and its changelog. A new
# package version adds its entry on top of res/debian/changelog.in.
file(STRINGS "${CMAKE_SOURCE_DIR}/res/debian/changelog.in" corvexChangelogTop LIMIT_COUNT 1)
if(NOT corvexChangelogTop MATCHES "^corvex \\(${CORVEX_DEBIAN_VERSION}\\) ")
  message(FATAL_ERROR "res/debian/changelog.in has no entry for version ${CORVEX_DEBIAN_VERSION} on top")
endif()
unset(corvexChangelogTop)
configure_file(res/debian/changelog.in debian/changelog.Debian @ONLY)
corvex_gzip(corvex_package_changelog "${CMAKE_BINARY_DIR}/debian" "${CMAKE_BINARY_DIR}/debian/changelog.Debian")
set(corvexPackageDocDir "${CMAKE_INSTALL_DATADIR}/doc/corvex")
install(FILES res/debian/copyright "${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz" DESTINATION "${corvexPackageDocDir}")
unset(corvexPackageDocDir)
install(FILES res/debian/lintian-overrides DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME corvex)
