# The Debian package: `cpack -G DEB` in the build folder makes
# velmolark-enterprise_<version>_amd64.deb with both programs, the assets, the
# launcher entry, the icon in the hicolor theme, the man pages, the systemd
# user unit and the file-manager integration files. Library dependencies are
# found by dpkg-shlibdeps.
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

install(FILES ${VELMOLARK_PAQUETE}/linux/velmolark-enterprise.desktop
              ${VELMOLARK_PAQUETE}/linux/velmolark-enterprise-carpeta.desktop
        DESTINATION share/applications)
install(FILES ${VELMOLARK_PAQUETE}/linux/velmolark-enterprise-servicemenu.desktop
        DESTINATION share/kio/servicemenus RENAME velmolark-enterprise.desktop)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/app_icon_master.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME velmolark-enterprise.svg)
install(DIRECTORY ${VELMOLARK_HICOLOR}/ DESTINATION share/icons/hicolor)
install(FILES ${VELMOLARK_GENERADOS}/velmolark.1.gz ${VELMOLARK_GENERADOS}/velmolark-cli.1.gz
        DESTINATION share/man/man1)
install(FILES ${VELMOLARK_PAQUETE}/linux/velmolark-watch.service DESTINATION lib/systemd/user)
install(FILES ${VELMOLARK_PAQUETE}/linux/copyright DESTINATION share/doc/velmolark-enterprise)
install(FILES ${VELMOLARK_GENERADOS}/changelog.gz DESTINATION share/doc/velmolark-enterprise)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmolark-enterprise)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VelmoLark Enterprise")
set(CPACK_PACKAGE_CONTACT "VelmoLark Enterprise <soporte@velmolark.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps local folders backed up in Google Drive")
# The synopsis is the summary above; CPack indents these lines and turns the
# empty one into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VelmoLark Enterprise pairs local folders with folders in Google Drive and
uploads new and changed files, watching the folders in real time.

It comes as a desktop window (velmolark) and as a command-line program
(velmolark-cli) with a systemd user unit for machines without a desktop.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "rclone")
include(CPack)
