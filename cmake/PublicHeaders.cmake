# The installed headers: one flat directory, <DraveltAX/draveltax.h> and what
# it includes. The sources include each other by their tree paths
# ("automation/ifunc.h"); installed they sit side by side, and the parts meant
# for the driver's own C++ code are left out.
function(dax_public_headers out_dir out_list)
  set(headers
    server/draveltax.h
    automation/automation_types.h
    automation/guids.h
    automation/ifunc_methods.h
    automation/ifunc.h
    automation/interfaces.h
    core/dax_api.h
    core/trace.h
    core/trace_file.h
    core/tcp_wait_defaults.h
    link/tcp_timeouts.h)
  set(written)
  foreach(header ${headers})
    set(source ${PROJECT_SOURCE_DIR}/src/${header})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    string(REGEX REPLACE "#include \"[a-z_]+/([a-z_]+\\.h)\"" "#include \"\\1\"" text "${text}")
    # What follows this line is for the driver's own C++20 code.
    string(FIND "${text}" "/* The driver's own side" internal)
    if(internal GREATER -1)
      string(SUBSTRING "${text}" 0 ${internal} text)
      string(APPEND text "#endif\n")
    endif()
    get_filename_component(name ${header} NAME)
    # Rewritten only when it changed, so that consumers do not rebuild.
    file(WRITE ${out_dir}/.staging/${name} "${text}")
    configure_file(${out_dir}/.staging/${name} ${out_dir}/${name} COPYONLY)
    list(APPEND written ${out_dir}/${name})
  endforeach()
  set(${out_list} ${written} PARENT_SCOPE)
endfunction()
