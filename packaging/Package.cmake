# Desktop integration installed beside the program (icons in the sizes desktops
# ask for, AppStream metainfo, the manual page, the package's documents) and
# the Debian package that scripts/package.sh builds from it with CPack.
include(GNUInstallDirs)
# Folders made by the installation do not depend on the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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

# The release date is the commit's: SOURCE_DATE_EPOCH where it is set (the
# package build sets it), else the time of the commit the tree is at. A new
# commit configures the build again.
set(release_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT release_epoch)
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(git_dir AND EXISTS ${git_dir}/logs/HEAD)
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_dir}/logs/HEAD)
        endif()
    endif()
endif()
if(release_epoch)
    set(ENV{SOURCE_DATE_EPOCH} ${release_epoch})
endif()
string(TIMESTAMP SONDRIX2_RELEASE_DATE "%Y-%m-%d" UTC)
# The change log's form (RFC 5322), with English names whatever the locale.
string(TIMESTAMP weekday "%w" UTC)
string(TIMESTAMP month "%m" UTC)
set(names Sun Mon Tue Wed Thu Fri Sat)
list(GET names ${weekday} weekday)
set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR month "${month} - 1")
list(GET names ${month} month)
string(TIMESTAMP SONDRIX2_RELEASE_TIME "${weekday}, %d ${month} %Y %H:%M:%S +0000" UTC)

# Metainfo, manual page and change log carry the project's version, its
# release date and its address.
configure_file(${PACKAGING_DIR}/sondrix2.metainfo.xml.in
               ${PACKAGING_OUT}/${SONDRIX2_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${PACKAGING_DIR}/sondrix2.1 ${PACKAGING_OUT}/sondrix2.1 @ONLY)
configure_file(${PACKAGING_DIR}/changelog ${PACKAGING_OUT}/changelog @ONLY)

# Debian wants the manual page and the change log compressed, reproducibly.
set(gz_files "")
foreach(pair "sondrix2.1.gz|${PACKAGING_OUT}/sondrix2.1" "changelog.gz|${PACKAGING_OUT}/changelog")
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
install(FILES ${PACKAGING_DIR}/completion/sondrix2
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PACKAGING_DIR}/completion/_sondrix2
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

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
