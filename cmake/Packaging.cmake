# Debian packages with `cpack -G DEB` from a build tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/debian-packages.sh does both):
#   libdraveltax1       the library (component runtime)
#   libdraveltax-dev    headers, CMake package, .pc, IDL (dev)
#   draveltax-tools     daxcli, daxemu, their pages, the example scripts (tools)
#   python3-draveltax   the Python module, where the python component exists
#   draveltax-daxd      the service, where the daxd target exists
# CPack rather than debhelper: the packages come from the one install
# description in cmake/Install.cmake instead of a second list in debian/.
if(NOT DAX_INSTALL OR NOT TARGET DraveltAX OR WIN32)
  return()
endif()
include(GNUInstallDirs)

set(dax_deb_dir ${PROJECT_SOURCE_DIR}/packaging/debian)
# A higher version from the same tree (1.0.0+1) gives the package test its upgrade.
set(DAX_DEB_VERSION ${PROJECT_VERSION} CACHE STRING "The Debian packages' version")
set(dax_deb_version ${DAX_DEB_VERSION})
set(dax_deb_stage ${PROJECT_BINARY_DIR}/debian)

# The service: its binary comes with the daxd target; the unit, the default
# configuration with its drop-in directory and the maintainer scripts are
# installed here (dax_sysconf_dir: cmake/Install.cmake).
if(TARGET daxd)
  install(FILES service/daxd.service DESTINATION lib/systemd/system COMPONENT daxd)
  install(FILES service/daxd.conf DESTINATION ${dax_sysconf_dir}/draveltax COMPONENT daxd)
  # Empty: the administrator's drop-ins go there, the package ships none.
  install(DIRECTORY DESTINATION ${dax_sysconf_dir}/draveltax/daxd.conf.d COMPONENT daxd)
  file(WRITE ${dax_deb_stage}/daxd/conffiles "${CMAKE_INSTALL_FULL_SYSCONFDIR}/draveltax/daxd.conf\n")
endif()

# Maintainer scripts go in as packaging/debian/COMPONENT.SCRIPT, executable.
function(dax_deb_scripts component)
  set(files)
  foreach(script ${ARGN})
    configure_file(${dax_deb_dir}/${component}.${script} ${dax_deb_stage}/${component}/${script}
      COPYONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
    list(APPEND files ${dax_deb_stage}/${component}/${script})
  endforeach()
  set(dax_deb_script_files ${files} PARENT_SCOPE)
endfunction()

# Every component that has files becomes a package.
get_cmake_property(dax_components COMPONENTS)
list(REMOVE_ITEM dax_components Unspecified)

# Each package carries the copyright and the changelog (gzip -9n, as policy
# wants it) under /usr/share/doc/PACKAGE.
file(MAKE_DIRECTORY ${dax_deb_stage})
set(dax_changelog ${dax_deb_stage}/changelog.gz)
add_custom_command(OUTPUT ${dax_changelog}
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${dax_deb_dir}/changelog ${dax_changelog}
  DEPENDS ${dax_deb_dir}/changelog VERBATIM)
add_custom_target(dax_deb_changelog ALL DEPENDS ${dax_changelog})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME draveltax)
set(CPACK_PACKAGE_VERSION ${dax_deb_version})
set(CPACK_PACKAGE_VENDOR "DraveltAX developers")
set(CPACK_PACKAGE_CONTACT "DraveltAX developers <draveltax@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The binaries' debug symbols go into PACKAGE-dbgsym (.ddeb), in the
# build-id tree /usr/lib/debug/.build-id; cpack strips the binaries after
# taking them out, so they must reach it unstripped.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${dax_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS OFF)
# The shlibs file is written below: cpack's own would come with maintainer
# scripts that call ldconfig, which the trigger does.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

function(dax_deb_package component name section summary description)
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
  install(FILES ${dax_deb_dir}/copyright ${dax_changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${component})
endfunction()

set(dax_exact "(= ${dax_deb_version})")
dax_deb_package(runtime libdraveltax1 libs
  "driver library for a fiscal cash register"
  "DraveltAX drives a fiscal cash register (receipts, slips, shifts, reports,\nthe electronic journal) over a serial port or TCP through one automation\nobject, Func. This package holds the shared library.")
# The dynamic linker's cache is refreshed by a trigger, not by a script.
file(WRITE ${dax_deb_stage}/runtime/triggers "activate-noawait ldconfig\n")
include(${PROJECT_SOURCE_DIR}/src/server/exports.cmake)
dax_write_debian_symbols(${dax_deb_stage}/runtime/symbols libDraveltAX.so.${PROJECT_VERSION_MAJOR}
  libdraveltax1 libdraveltax-dev)
file(WRITE ${dax_deb_stage}/runtime/shlibs
  "libDraveltAX ${PROJECT_VERSION_MAJOR} libdraveltax1 (>= ${DAX_EXPORTS_SINCE})\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${dax_deb_stage}/runtime/triggers ${dax_deb_stage}/runtime/shlibs ${dax_deb_stage}/runtime/symbols)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# One library per architecture side by side, as in its multiarch directory.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_MULTIARCH same)

dax_deb_package(dev libdraveltax-dev libdevel
  "driver library for a fiscal cash register - development files"
  "DraveltAX drives a fiscal cash register through one automation object.\nThis package holds the C and C++ headers, the CMake package, the pkg-config\nfile and the interface description.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libdraveltax1 ${dax_exact}")

dax_deb_package(tools draveltax-tools utils
  "script host and register emulator for DraveltAX"
  "daxcli runs scripts of method calls against the DraveltAX automation object;\ndaxemu emulates the register on loopback TCP and a pseudo-terminal.")
# daxcli loads the library at run time, so shlibdeps cannot see it.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libdraveltax1 ${dax_exact}")

if(python IN_LIST dax_components)
  dax_deb_package(python python3-draveltax python
    "Python module for DraveltAX"
    "The DraveltAX automation object for Python 3.")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, libdraveltax1 ${dax_exact}")
  dax_deb_scripts(python postinst prerm)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${dax_deb_script_files})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

if(daxd IN_LIST dax_components)
  dax_deb_package(daxd draveltax-daxd net
    "DraveltAX register service"
    "daxd serves a fiscal cash register to the programs of the machine through\nDraveltAX. By default it listens on loopback only.")
  set(CPACK_DEBIAN_DAXD_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.52), libdraveltax1 ${dax_exact}")
  dax_deb_scripts(daxd postinst prerm postrm)
  set(CPACK_DEBIAN_DAXD_PACKAGE_CONTROL_EXTRA ${dax_deb_stage}/daxd/conffiles ${dax_deb_script_files})
  set(CPACK_DEBIAN_DAXD_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianPostBuild.cmake)
include(CPack)
