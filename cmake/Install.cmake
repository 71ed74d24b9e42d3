# cmake --install: the library with its C and C++ headers, the tools, the
# interface description, a CMake package and a pkg-config file.
if(NOT DAX_INSTALL OR NOT TARGET DraveltAX)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DAX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/DraveltAX)
set(DAX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/DraveltAX)

set(dax_tools)
foreach(tool daxcli daxemu daxtrace2pcap)
  if(TARGET ${tool})
    list(APPEND dax_tools ${tool})
  endif()
endforeach()

install(TARGETS DraveltAX ${dax_tools}
  EXPORT DraveltAXTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${DAX_INSTALL_INCLUDEDIR})

# The headers keep their directories, as the sources include them.
set(dax_public_headers)
foreach(header
    automation/automation_types.h
    automation/guids.h
    automation/ifunc_methods.h
    automation/ifunc.h
    automation/interfaces.h
    automation/draveltax.h
    core/trace.h
    core/trace_file.h)
  if(EXISTS ${PROJECT_SOURCE_DIR}/src/${header})
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES src/${header} DESTINATION ${DAX_INSTALL_INCLUDEDIR}/${dir})
  endif()
endforeach()

# The interface description generated from the one method list.
get_target_property(dax_idl DraveltAX DAX_IDL_FILE)
if(dax_idl)
  install(FILES ${dax_idl} DESTINATION ${CMAKE_INSTALL_DATADIR}/DraveltAX)
endif()

install(EXPORT DraveltAXTargets
  NAMESPACE DraveltAX::
  DESTINATION ${DAX_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/DraveltAXConfig.cmake.in
  ${PROJECT_BINARY_DIR}/DraveltAXConfig.cmake
  INSTALL_DESTINATION ${DAX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/DraveltAXConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/DraveltAXConfig.cmake
  ${PROJECT_BINARY_DIR}/DraveltAXConfigVersion.cmake
  DESTINATION ${DAX_INSTALL_CMAKEDIR})

# The .pc finds its prefix from where it lies, so that any --prefix works.
file(RELATIVE_PATH DAX_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" DAX_PC_TO_PREFIX "${DAX_PC_TO_PREFIX}")
set(DAX_PC_LIBRARY "$<TARGET_FILE_BASE_NAME:DraveltAX>")
configure_file(cmake/DraveltAX.pc.in ${PROJECT_BINARY_DIR}/DraveltAX.pc.gen @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/DraveltAX.pc INPUT ${PROJECT_BINARY_DIR}/DraveltAX.pc.gen)
install(FILES ${PROJECT_BINARY_DIR}/DraveltAX.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# A consumer builds against the installed package: the C++ and C clients of
# examples/client, through find_package and through pkg-config.
if(DAX_TEST)
  add_test(NAME install_builds_example_client
    COMMAND ${CMAKE_COMMAND}
      -DDAX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DDAX_BINARY_DIR=${PROJECT_BINARY_DIR}
      -DDAX_WORK_DIR=${PROJECT_BINARY_DIR}/install-test
      -DDAX_CONFIG=$<CONFIG>
      -DDAX_SANITIZE=${DAX_SANITIZE}
      -DDAX_C_COMPILER=${CMAKE_C_COMPILER}
      -DDAX_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      -P ${PROJECT_SOURCE_DIR}/tests/install/consumer_test.cmake)
  set_tests_properties(install_builds_example_client PROPERTIES TIMEOUT 300)
endif()
