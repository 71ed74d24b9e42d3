# Manual pages: every man/NAME.SECTION.scd becomes a gzipped page, built with
# the default target and installed with the program it describes.
if(WIN32)
  return()
endif()
find_program(DAX_SCDOC scdoc)
file(GLOB dax_man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.scd)
if(NOT DAX_SCDOC)
  message(WARNING "scdoc not found: the manual pages are not built (bash scripts/setup.sh installs it)")
  return()
endif()

set(dax_man_pages)
foreach(source ${dax_man_sources})
  get_filename_component(page ${source} NAME_WLE)           # daxcli.1
  string(REGEX MATCH "[^.]+$" section ${page})
  string(REGEX REPLACE "\\.[^.]+$" "" program ${page})
  set(output ${PROJECT_BINARY_DIR}/man/${page}.gz)
  # gzip -n keeps the time stamp out, so that the package is reproducible;
  # a page scdoc refuses fails the build.
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "\"$1\" < \"$2\" > \"$3.tmp\" && gzip -9n < \"$3.tmp\" > \"$3\" && rm \"$3.tmp\""
            sh ${DAX_SCDOC} ${source} ${output}
    DEPENDS ${source}
    COMMENT "Manual page ${page}"
    VERBATIM)
  list(APPEND dax_man_pages ${output})
  # A page goes with its program: daxd's with the service, the others with the tools.
  set(component tools)
  if(program STREQUAL "daxd")
    set(component daxd)
  endif()
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endforeach()
add_custom_target(dax_man_pages ALL DEPENDS ${dax_man_pages})
