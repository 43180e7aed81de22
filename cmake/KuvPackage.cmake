# The Linux package (Debian, with CPack): `./kuv package` or `cpack` in the
# build folder writes kuv-plus_<version>_<arch>.deb.
#
#   /usr/lib/kuv-plus/               the program folder: KUV-Plus, KUV-Update,
#                                    kuv-tool, libProtoKuv.so, Languages.dll,
#                                    Resources.dll, Firmware/, translations/,
#                                    KUV-Update.ini (PackageManager=apt: the
#                                    updater leaves updates to the system)
#   /usr/bin/KUV-Plus, KUV-Update, kuv-tool   links into the program folder
#                                    (the programs find their files beside
#                                    their real place)
#   /usr/share/applications, metainfo, icons/hicolor   the desktop entry,
#                                    its AppStream metadata and icon
#   /usr/share/man/man1/kuv-tool.1.gz, /usr/share/doc/kuv-plus/
#
# The data folder stays the user's (documents + "KUV-Plus").
if(CMAKE_CROSSCOMPILING OR NOT KUV_GUI OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(KUV_APP_ID example.kuvplus.KUVPlus)
set(KUV_PROGRAM_DIR lib/kuv-plus)
set(KUV_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(KUV_STAGE_DIR ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS KUV-Plus KUV-Update kuv-tool RUNTIME DESTINATION ${KUV_PROGRAM_DIR})
install(TARGETS ProtoKuv LIBRARY DESTINATION ${KUV_PROGRAM_DIR})
install(FILES ${KUV_BIN_DIR}/Languages.dll ${KUV_BIN_DIR}/Resources.dll ${KUV_PACKAGING_DIR}/KUV-Update.ini
        DESTINATION ${KUV_PROGRAM_DIR})
install(FILES ${KUV_BIN_DIR}/Firmware/KuvDemo.m40 DESTINATION ${KUV_PROGRAM_DIR}/Firmware)
install(DIRECTORY ${KUV_BIN_DIR}/translations DESTINATION ${KUV_PROGRAM_DIR} FILES_MATCHING PATTERN "*.qm")

# The commands on the PATH: relative links, so that they hold in any root.
file(MAKE_DIRECTORY ${KUV_STAGE_DIR}/bin)
foreach(program KUV-Plus KUV-Update kuv-tool)
  file(CREATE_LINK ../${KUV_PROGRAM_DIR}/${program} ${KUV_STAGE_DIR}/bin/${program} SYMBOLIC)
  install(FILES ${KUV_STAGE_DIR}/bin/${program} DESTINATION bin)
endforeach()

configure_file(${KUV_PACKAGING_DIR}/KUVPlus.desktop ${KUV_STAGE_DIR}/${KUV_APP_ID}.desktop COPYONLY)
configure_file(${KUV_PACKAGING_DIR}/KUVPlus.metainfo.xml ${KUV_STAGE_DIR}/${KUV_APP_ID}.metainfo.xml @ONLY)
configure_file(${KUV_PACKAGING_DIR}/KUVPlus.svg ${KUV_STAGE_DIR}/${KUV_APP_ID}.svg COPYONLY)
configure_file(${KUV_PACKAGING_DIR}/kuv-tool.1 ${KUV_STAGE_DIR}/kuv-tool.1 @ONLY)
configure_file(${KUV_PACKAGING_DIR}/changelog ${KUV_STAGE_DIR}/changelog @ONLY)
install(FILES ${KUV_STAGE_DIR}/${KUV_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${KUV_STAGE_DIR}/${KUV_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${KUV_STAGE_DIR}/${KUV_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${KUV_PACKAGING_DIR}/copyright DESTINATION share/doc/kuv-plus)

# Manual page and changelog compressed as Debian keeps them (no time stamp,
# so that two builds give the same bytes).
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(doc kuv-tool.1 changelog)
  add_custom_command(OUTPUT ${KUV_STAGE_DIR}/${doc}.gz
                     COMMAND ${GZIP_PROGRAM} -9nc ${KUV_STAGE_DIR}/${doc} > ${KUV_STAGE_DIR}/${doc}.gz
                     DEPENDS ${KUV_STAGE_DIR}/${doc})
endforeach()
add_custom_target(package_docs ALL DEPENDS ${KUV_STAGE_DIR}/kuv-tool.1.gz ${KUV_STAGE_DIR}/changelog.gz)
install(FILES ${KUV_STAGE_DIR}/kuv-tool.1.gz DESTINATION share/man/man1)
install(FILES ${KUV_STAGE_DIR}/changelog.gz DESTINATION share/doc/kuv-plus)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kuv-plus)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "KUV-Plus developers <kuv-plus@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration suite for KUV40 anti-theft control units")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KUV-Plus is the installer's desktop suite for the KUV40 family of\n anti-theft control units: it finds the unit on a serial port, reads and\n edits its configuration, saves encrypted configuration files,\n reprograms its firmware and keeps a history of every unit it read.\n The package holds the window program KUV-Plus, the command line\n kuv-tool and the updater KUV-Update.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
