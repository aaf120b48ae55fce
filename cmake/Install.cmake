# Desktop integration and install rules: the program, its launcher, icons, AppStream data,
# manual page and package documentation, all named by one reverse-DNS application ID.
include(GNUInstallDirs)

set(KOVRAF_APPLICATION_ID org.kovraf.Kovraf)
set(KOVRAF_PROGRAM kovraf)
set(KOVRAF_RELEASE_DATE 2026-12-14)  # the day the project version was released
set(KOVRAF_HOMEPAGE "https://kovraf.org/" CACHE STRING "The project's home page, ending in /")
set(KOVRAF_MAINTAINER "Kovraf tools team <tools@kovraf.org>" CACHE STRING
    "The package maintainer: name <address>")
# The sizes desktops and launchers look for; the SVG serves every other size.
set(KOVRAF_ICON_SIZES 16 22 24 32 48 64 128 256)

configure_file(src/hlavna/window/application_id.h.in ${CMAKE_BINARY_DIR}/generated/application_id.h
               @ONLY)

set(KOVRAF_DATA_DIR ${CMAKE_BINARY_DIR}/data)
execute_process(COMMAND date -R -u -d "${KOVRAF_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE KOVRAF_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
# The collector's service runs as a system user of its own, made by the package.
set(KOVRAF_COLLECTOR kovraf-collect)
set(KOVRAF_COLLECT_USER kovraf)
set(KOVRAF_INSTALLED_COLLECTOR /usr/${CMAKE_INSTALL_BINDIR}/${KOVRAF_COLLECTOR})
foreach(file ${KOVRAF_APPLICATION_ID}.desktop ${KOVRAF_APPLICATION_ID}.metainfo.xml
        ${KOVRAF_PROGRAM}.1 ${KOVRAF_COLLECTOR}.1 ${KOVRAF_COLLECTOR}@.service debian/changelog)
  configure_file(data/${file}.in ${KOVRAF_DATA_DIR}/${file} @ONLY)
endforeach()

# PNG icons drawn from the one SVG at build time; the window carries them as resources too.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_svg ${CMAKE_SOURCE_DIR}/data/icons/${KOVRAF_APPLICATION_ID}.svg)
set(icon_pngs)
foreach(size ${KOVRAF_ICON_SIZES})
  set(png ${KOVRAF_DATA_DIR}/icons/${size}/${KOVRAF_APPLICATION_ID}.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${KOVRAF_DATA_DIR}/icons/${size}
                     COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg}
                     DEPENDS ${icon_svg} VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
qt_add_resources(hlavna application_icons PREFIX /icons BASE ${KOVRAF_DATA_DIR}/icons
                 FILES ${icon_pngs})

# Manual page and changelog compressed as Debian wants them (no name or time stamp inside).
set(compressed)
foreach(file ${KOVRAF_PROGRAM}.1 ${KOVRAF_COLLECTOR}.1 debian/changelog)
  add_custom_command(OUTPUT ${KOVRAF_DATA_DIR}/${file}.gz
                     COMMAND gzip -9nkf ${KOVRAF_DATA_DIR}/${file}
                     DEPENDS ${KOVRAF_DATA_DIR}/${file} VERBATIM)
  list(APPEND compressed ${KOVRAF_DATA_DIR}/${file}.gz)
endforeach()
add_custom_target(desktop_data ALL DEPENDS ${icon_pngs} ${compressed})

install(TARGETS kovraf kovraf-collect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KOVRAF_DATA_DIR}/${KOVRAF_COLLECTOR}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KOVRAF_DATA_DIR}/${KOVRAF_COLLECTOR}@.service DESTINATION lib/systemd/system)
install(FILES ${KOVRAF_DATA_DIR}/${KOVRAF_APPLICATION_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${KOVRAF_DATA_DIR}/${KOVRAF_APPLICATION_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KOVRAF_DATA_DIR}/${KOVRAF_PROGRAM}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/debian/copyright ${KOVRAF_DATA_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The base MIB modules that every other module imports from, and the simulator's module for
# the demo, in the folder the MIB loader looks for beside the program.
install(DIRECTORY data/mibs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kovraf/mibs
        FILES_MATCHING PATTERN "*.txt")
install(FILES src/sim/mibs/KOVRAF-SIM-MIB.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/kovraf/mibs)

# Installing and packaging take what is built; they do not build every test and benchmark.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

include(cmake/Package.cmake)
