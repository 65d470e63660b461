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
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvex developers <corvex@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binaries; Qt's platform plugins are loaded at run
# time, so no library names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
