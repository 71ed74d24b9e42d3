# cmake --install: the library with its C and C++ headers, the tools, the
# interface description, a CMake package and a pkg-config file. Every file
# belongs to a component, one per Debian package (cmake/Packaging.cmake):
# runtime, dev, tools, and python and daxd where those parts are built.
if(NOT DAX_INSTALL OR NOT TARGET DraveltAX)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(cmake/PublicHeaders.cmake)

set(DAX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/DraveltAX)
# Destinations stay relative to the prefix, so that `cmake --install --prefix
# DIR` writes under DIR only. The one exception is GNUInstallDirs' own: a
# prefix of / or /usr (the distribution's) keeps its configuration in /etc.
set(dax_sysconf_dir ${CMAKE_INSTALL_SYSCONFDIR})
if(CMAKE_INSTALL_PREFIX MATCHES "^/(usr/?)?$")
  set(dax_sysconf_dir ${CMAKE_INSTALL_FULL_SYSCONFDIR})
endif()

install(TARGETS DraveltAX
  EXPORT DraveltAXTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Consumers write #include <DraveltAX/draveltax.h>.
dax_public_headers(${PROJECT_BINARY_DIR}/include/DraveltAX dax_headers)
install(FILES ${dax_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/DraveltAX COMPONENT dev)
target_include_directories(DraveltAX PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)

# The interface description generated from the one method list.
get_target_property(dax_idl DraveltAX DAX_IDL_FILE)
install(FILES ${dax_idl} DESTINATION ${CMAKE_INSTALL_DATADIR}/DraveltAX COMPONENT dev)

install(EXPORT DraveltAXTargets
  NAMESPACE DraveltAX::
  DESTINATION ${DAX_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(cmake/DraveltAXConfig.cmake.in
  ${PROJECT_BINARY_DIR}/DraveltAXConfig.cmake
  INSTALL_DESTINATION ${DAX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/DraveltAXConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/DraveltAXConfig.cmake
  ${PROJECT_BINARY_DIR}/DraveltAXConfigVersion.cmake
  DESTINATION ${DAX_INSTALL_CMAKEDIR} COMPONENT dev)

# The tools have their own export set: a -dev package without the tools
# still gives a working find_package.
set(dax_tools)
foreach(tool daxcli daxemu daxtrace2pcap)
  if(TARGET ${tool})
    list(APPEND dax_tools ${tool})
  endif()
endforeach()
if(dax_tools)
  install(TARGETS ${dax_tools} EXPORT DraveltAXToolsTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  # Beside the -dev package's directory, not in it: each package owns its own.
  install(EXPORT DraveltAXToolsTargets
    NAMESPACE DraveltAX::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/DraveltAXTools COMPONENT tools)
  # The scripts the manual pages and the README run.
  install(FILES examples/sales-day examples/sales-day-serial
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/draveltax-tools/examples COMPONENT tools)
endif()

# The .pc finds its prefix from where it lies, so that any --prefix works.
# Outside the linker's default directories a consumer needs the library's
# directory at run time: rpath_flag gives it (pkg-config --variable=rpath_flag).
file(RELATIVE_PATH DAX_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" DAX_PC_TO_PREFIX "${DAX_PC_TO_PREFIX}")
set(DAX_PC_LIBRARY "$<TARGET_FILE_BASE_NAME:DraveltAX>")
configure_file(cmake/DraveltAX.pc.in ${PROJECT_BINARY_DIR}/DraveltAX.pc.gen @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/DraveltAX.pc INPUT ${PROJECT_BINARY_DIR}/DraveltAX.pc.gen)
# pkg-config names are case-sensitive: draveltax, as distributions spell
# them, and DraveltAX, as the CMake package is spelt, name the same file.
install(FILES ${PROJECT_BINARY_DIR}/DraveltAX.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig RENAME draveltax.pc COMPONENT dev)
file(CREATE_LINK draveltax.pc ${PROJECT_BINARY_DIR}/DraveltAX.pc.link SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/DraveltAX.pc.link
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig RENAME DraveltAX.pc COMPONENT dev)

include(cmake/ManPages.cmake)

# A consumer builds against the installed package: the C++ and C clients of
# examples/client, through find_package and through pkg-config. A prefix
# whose configuration lives in /etc would write there: no test for it.
if(DAX_TEST AND NOT IS_ABSOLUTE "${dax_sysconf_dir}")
  add_test(NAME install_builds_example_client
    COMMAND ${CMAKE_COMMAND}
      -DDAX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DDAX_BINARY_DIR=${PROJECT_BINARY_DIR}
      -DDAX_WORK_DIR=${PROJECT_BINARY_DIR}/install-test
      -DDAX_CONFIGURED_PREFIX=${CMAKE_INSTALL_PREFIX}
      -DDAX_CONFIG=$<CONFIG>
      -DDAX_SANITIZE=${DAX_SANITIZE}
      -DDAX_C_COMPILER=${CMAKE_C_COMPILER}
      -DDAX_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      -P ${PROJECT_SOURCE_DIR}/tests/install/consumer_test.cmake)
  set_tests_properties(install_builds_example_client PROPERTIES TIMEOUT 300)

  # Embedded with add_subdirectory, the project brings only the library.
  add_test(NAME embedded_project_gets_only_the_library
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/tests/embedded
      -B ${PROJECT_BINARY_DIR}/embedded-test -DDAX_SOURCE_DIR=${PROJECT_SOURCE_DIR})
  set_tests_properties(embedded_project_gets_only_the_library PROPERTIES TIMEOUT 120)
endif()
