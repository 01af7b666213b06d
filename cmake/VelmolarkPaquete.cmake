# The Debian packages: `cpack -G DEB` in the build folder makes two.
# velmolark-cli_<version>_amd64.deb is what a server installs: the headless
# program, its man page and the systemd user unit, with no Qt Widgets, Gui or
# Svg behind it. velmolark-enterprise_<version>_amd64.deb adds the window,
# its assets, the launcher entries, the icon in the hicolor theme, its man
# page and the file-manager integration files, and depends on the first.
# Library dependencies are found by dpkg-shlibdeps for each.
set(VELMOLARK_PAQUETE ${PROJECT_SOURCE_DIR}/packaging)
set(VELMOLARK_GENERADOS ${CMAKE_BINARY_DIR}/paquete)

# Lintian wants man pages and the changelog compressed, reproducibly.
set(VELMOLARK_COMPRIMIDOS)
foreach(origen man/velmolark.1 man/velmolark-cli.1 linux/changelog)
    get_filename_component(nombre ${origen} NAME)
    set(destino ${VELMOLARK_GENERADOS}/${nombre}.gz)
    add_custom_command(OUTPUT ${destino}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMOLARK_GENERADOS}
        COMMAND gzip -9n -c ${VELMOLARK_PAQUETE}/${origen} > ${destino}
        DEPENDS ${VELMOLARK_PAQUETE}/${origen}
        VERBATIM)
    list(APPEND VELMOLARK_COMPRIMIDOS ${destino})
endforeach()

# The raster sizes of the icon, drawn from the emblem's SVG by our own tool.
set(VELMOLARK_HICOLOR ${VELMOLARK_GENERADOS}/hicolor)
add_custom_command(OUTPUT ${VELMOLARK_HICOLOR}/256x256/apps/velmolark-enterprise.png
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:velmolark-generar-iconos> --hicolor
            ${PROJECT_SOURCE_DIR}/assets/icons/app_icon_master.svg ${VELMOLARK_HICOLOR}
    DEPENDS velmolark-generar-iconos ${PROJECT_SOURCE_DIR}/assets/icons/app_icon_master.svg
    VERBATIM)
add_custom_target(velmolark_paquete_archivos ALL
    DEPENDS ${VELMOLARK_COMPRIMIDOS} ${VELMOLARK_HICOLOR}/256x256/apps/velmolark-enterprise.png)

# The command-line package.
install(FILES ${VELMOLARK_GENERADOS}/velmolark-cli.1.gz DESTINATION share/man/man1
        COMPONENT cli)
install(FILES ${VELMOLARK_PAQUETE}/linux/velmolark-watch.service DESTINATION lib/systemd/user
        COMPONENT cli)
install(FILES ${VELMOLARK_PAQUETE}/linux/copyright DESTINATION share/doc/velmolark-cli
        COMPONENT cli)
install(FILES ${VELMOLARK_GENERADOS}/changelog.gz DESTINATION share/doc/velmolark-cli
        COMPONENT cli)

# The desktop package.
install(FILES ${VELMOLARK_PAQUETE}/linux/velmolark-enterprise.desktop
              ${VELMOLARK_PAQUETE}/linux/velmolark-enterprise-carpeta.desktop
        DESTINATION share/applications COMPONENT escritorio)
install(FILES ${VELMOLARK_PAQUETE}/linux/velmolark-enterprise-servicemenu.desktop
        DESTINATION share/kio/servicemenus RENAME velmolark-enterprise.desktop
        COMPONENT escritorio)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/app_icon_master.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME velmolark-enterprise.svg
        COMPONENT escritorio)
install(DIRECTORY ${VELMOLARK_HICOLOR}/ DESTINATION share/icons/hicolor COMPONENT escritorio)
install(FILES ${VELMOLARK_GENERADOS}/velmolark.1.gz DESTINATION share/man/man1
        COMPONENT escritorio)
install(FILES ${VELMOLARK_PAQUETE}/linux/copyright DESTINATION share/doc/velmolark-enterprise
        COMPONENT escritorio)
install(FILES ${VELMOLARK_GENERADOS}/changelog.gz DESTINATION share/doc/velmolark-enterprise
        COMPONENT escritorio)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli escritorio)
set(CPACK_PACKAGE_NAME velmolark-enterprise)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VelmoLark Enterprise")
set(CPACK_PACKAGE_CONTACT "VelmoLark Enterprise <soporte@velmolark.example>")
# Each package's first line is its synopsis; CPack indents the rest and turns
# an empty line into " .".
set(CPACK_DEBIAN_CLI_PACKAGE_NAME velmolark-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "back up local folders to Google Drive from the command line
velmolark-cli pairs local folders with folders in Google Drive and uploads new
and changed files, once (sync) or watching the folders in real time (watch).

It needs no display and no desktop libraries, and comes with a systemd user
unit (velmolark-watch) for servers.")
set(CPACK_DEBIAN_ESCRITORIO_PACKAGE_NAME velmolark-enterprise)
set(CPACK_DEBIAN_ESCRITORIO_DESCRIPTION "keeps local folders backed up in Google Drive (desktop window)
VelmoLark Enterprise pairs local folders with folders in Google Drive and
uploads new and changed files, watching the folders in real time.

This package holds the desktop window (velmolark) with its tray icon, launcher
and file-manager entries; the command-line program comes with velmolark-cli.")
# The window runs the same engine and shares the data directory with the
# command line, which is released with it.
set(CPACK_DEBIAN_ESCRITORIO_PACKAGE_DEPENDS "velmolark-cli (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_ESCRITORIO_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_ESCRITORIO_PACKAGE_SUGGESTS "rclone")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
