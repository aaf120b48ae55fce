# The Debian package, built by CPack from the install rules (scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KOVRAF_PROGRAM})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kovraf tools team")
set(CPACK_PACKAGE_CONTACT ${KOVRAF_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finder and test bench for Dazuzer Ethernet I/O controllers")
# Lines of at most 80 characters, as Debian's package lists show them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "A desktop tool for engineers who install and service Dazuzer Ethernet I/O"
       "controllers. It finds the controllers on the local network, reads their status"
       "over HTTP, sends Modbus TCP requests, gets and sets SNMP objects, and receives"
       "SNMP traps and data that controllers push by HTTP.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KOVRAF_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KOVRAF_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# setcap grants the trap receiver port 162; the package works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libcap2-bin)
# The collector's service user is made with adduser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(KOVRAF_INSTALLED_PROGRAM ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${KOVRAF_PROGRAM})
configure_file(data/debian/postinst.in ${KOVRAF_DATA_DIR}/debian/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KOVRAF_DATA_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
