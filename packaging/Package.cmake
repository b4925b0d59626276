# Desktop integration installed beside the program (icons in the sizes desktops
# ask for, AppStream metainfo, the manual page, the package's documents) and
# the Debian package that scripts/package.sh builds from it with CPack.
include(GNUInstallDirs)

set(SONDRIX2_HOMEPAGE "https://sondrix2.example.org" CACHE STRING
    "The project's web address, named in the AppStream metainfo and the package")
set(SONDRIX2_APPSTREAM_ID "org.example.sondrix2")
set(PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${PACKAGING_OUT})

# Icons: the SVG is drawn at each size once, at build time.
find_program(RSVG_CONVERT rsvg-convert)
set(ICON_SIZES 16 32 48 64 128 256)
set(icon_files "")
if(RSVG_CONVERT)
    foreach(size ${ICON_SIZES})
        set(png ${PACKAGING_OUT}/icons/${size}x${size}/sondrix2.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGING_OUT}/icons/${size}x${size}
            COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${PROJECT_SOURCE_DIR}/app/sondrix2.svg
            DEPENDS ${PROJECT_SOURCE_DIR}/app/sondrix2.svg
            VERBATIM)
        list(APPEND icon_files ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
else()
    message(STATUS "rsvg-convert not found (librsvg2-bin): only the scalable icon is installed")
endif()

# Metainfo and manual page carry the project's version and address.
configure_file(${PACKAGING_DIR}/sondrix2.metainfo.xml.in
               ${PACKAGING_OUT}/${SONDRIX2_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${PACKAGING_DIR}/sondrix2.1 ${PACKAGING_OUT}/sondrix2.1 @ONLY)

# Debian wants the manual page and the change log compressed, reproducibly.
set(gz_files "")
foreach(pair "sondrix2.1.gz|${PACKAGING_OUT}/sondrix2.1" "changelog.gz|${PACKAGING_DIR}/changelog")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 source)
    add_custom_command(OUTPUT ${PACKAGING_OUT}/${name}
        COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${source} ${PACKAGING_OUT}/${name}
        DEPENDS ${source}
        VERBATIM)
    list(APPEND gz_files ${PACKAGING_OUT}/${name})
endforeach()
add_custom_target(desktop_files ALL DEPENDS ${icon_files} ${gz_files})

install(FILES ${PACKAGING_OUT}/${SONDRIX2_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PACKAGING_OUT}/sondrix2.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PACKAGING_DIR}/copyright ${PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sondrix2)

# A stripped program also loses the sections only the compiler's notes fill.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/sondrix2\")
endif()")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sondrix2)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Sondrix2 developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Sondrix2 developers <sondrix2@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${SONDRIX2_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ping sweeper for the desktop
Sondrix2 pings one host, or sweeps a class-C network with one worker per
host, and lists the hosts that answer in its log, each announced by a beep
whose pitch rises with every host found. One small borderless window, with
all options on one menu.")
# The Qt and PulseAudio libraries come from the program's own links; the
# platform plugins, the font and the Wayland plugin are loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, libcap2-bin, ieee-data")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PACKAGING_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
