# Installing and packaging. Everything is installed relative to a root ("/" unless a prefix is
# given), so `cmake --install build --prefix <scratch>` gives the same tree as the package:
#   opt/meridel2020/bin/Meridel2020          the program
#   opt/meridel2020/bin/meridel2020-sample   the sample back-office generator
#   opt/meridel2020/bin/logs/                the weekly logs, beside the executable, for every operator
#   opt/meridel2020/bin/state/               the trigger marker, which operators must be able to write
#   opt/meridel2020/plans/*.toml             the shipped changeover plans (--list-plans), one folder up
#   opt/meridel2020/Backup.dll               one folder up: with no "ProgramFolder" setting and no
#                                            OrvixMain.exe beside the executable, the program folder
#                                            is the executable's parent
#   usr/bin/meridel2020, meridel2020-sample  relative links, so they work in a scratch root too
#   usr/share/applications, usr/share/icons  the menu entry and its icon
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Root the program is installed under" FORCE)
endif()

# Installing and cpack need the installed targets only, not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(meridel_home opt/meridel2020)
install(TARGETS meridel2020 RUNTIME DESTINATION ${meridel_home}/bin)
install(TARGETS meridel_backup_library LIBRARY DESTINATION ${meridel_home})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/plans/ DESTINATION ${meridel_home}/plans FILES_MATCHING PATTERN "*.toml")
install(PROGRAMS $<TARGET_FILE:meridel-sample> DESTINATION ${meridel_home}/bin RENAME meridel2020-sample)

# Operators write the log and the trigger marker (in "state"), so both folders are open to all,
# sticky as /tmp is.
foreach(folder logs state)
  set(writable ${CMAKE_CURRENT_BINARY_DIR}/install-tree/${folder})
  file(MAKE_DIRECTORY ${writable})
  install(DIRECTORY ${writable} DESTINATION ${meridel_home}/bin
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE
                          WORLD_READ WORLD_WRITE WORLD_EXECUTE)
  install(CODE "execute_process(COMMAND chmod 1777 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${meridel_home}/bin/${folder}\")")
endforeach()

set(link_folder ${CMAKE_CURRENT_BINARY_DIR}/install-tree/links)
file(MAKE_DIRECTORY ${link_folder})
file(CREATE_LINK ../../${meridel_home}/bin/Meridel2020 ${link_folder}/meridel2020 SYMBOLIC)
file(CREATE_LINK ../../${meridel_home}/bin/meridel2020-sample ${link_folder}/meridel2020-sample SYMBOLIC)
install(FILES ${link_folder}/meridel2020 ${link_folder}/meridel2020-sample DESTINATION usr/bin)

install(FILES ${PROJECT_SOURCE_DIR}/data/meridel2020.desktop DESTINATION usr/share/applications)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/meridel2020-${size}.png
          DESTINATION usr/share/icons/hicolor/${size}x${size}/apps RENAME meridel2020.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/meridel2020.svg DESTINATION usr/share/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME meridel2020)
set(CPACK_PACKAGE_VENDOR "Meridel2020 developers")
set(CPACK_PACKAGE_CONTACT "Meridel2020 developers <meridel2020@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Moves a back office's 5% VAT departments and products to the 12.5% code")
set(CPACK_PACKAGE_DESCRIPTION "Shows every department and product of a site's Firebird back office that sits on the
reduced 5% VAT code, lets the operator tick what moves, takes a verified backup and moves
the ticked rows to the new 12.5% code in one transaction.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_SET_DESTDIR OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries it links (Qt 6, the Firebird client, ICU) come from dpkg-shlibdeps; the rest is what
# it loads or shows: the embedded engine for local files, the fonts the window is drawn in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "firebird3.0-server-core, fonts-oxygen | fonts-open-sans | fonts-dejavu-core, fonts-droid-fallback")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/debian/postinst ${PROJECT_SOURCE_DIR}/data/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
