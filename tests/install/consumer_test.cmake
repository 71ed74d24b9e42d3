# Installs the build into a fresh prefix, then builds and runs the example
# clients against it: through find_package(DraveltAX) and through pkg-config.
# Also runs the installed daxcli, which must find the installed library.
cmake_minimum_required(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_match text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: expected '${pattern}' in:\n${text}")
  endif()
endfunction()

set(prefix ${DAX_WORK_DIR}/prefix)
file(REMOVE_RECURSE ${DAX_WORK_DIR})
if(DAX_CONFIG)
  set(config_arg --config ${DAX_CONFIG})
endif()
run(${CMAKE_COMMAND} --install ${DAX_BINARY_DIR} --prefix ${prefix} ${config_arg})

# Configured for another prefix (/usr/local by default), the install still
# writes under --prefix only: every path it lists lies there.
file(STRINGS ${DAX_BINARY_DIR}/install_manifest.txt installed)
if(NOT installed)
  message(FATAL_ERROR "the install listed no file")
endif()
foreach(path ${installed})
  string(FIND "${path}" "${prefix}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "installed outside ${prefix} (configured for ${DAX_CONFIGURED_PREFIX}): ${path}")
  endif()
endforeach()

foreach(file
    include/DraveltAX/draveltax.h
    include/DraveltAX/automation_types.h
    include/DraveltAX/ifunc_methods.h
    include/DraveltAX/dax_api.h
    include/DraveltAX/trace.h
    include/DraveltAX/tcp_timeouts.h
    bin/daxcli
    bin/daxemu)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE config_files ${prefix}/*/DraveltAXConfig.cmake ${prefix}/*/DraveltAXConfigVersion.cmake)
list(LENGTH config_files n)
if(NOT n EQUAL 2)
  message(FATAL_ERROR "package files: ${config_files}")
endif()
file(GLOB_RECURSE pc_file ${prefix}/*/DraveltAX.pc)
if(NOT pc_file)
  message(FATAL_ERROR "no DraveltAX.pc under ${prefix}")
endif()

# Sanitized libraries need sanitized programs around them.
set(flags_args)
if(DAX_SANITIZE)
  set(san "-fsanitize=address,undefined -fno-omit-frame-pointer")
  set(flags_args -DCMAKE_C_FLAGS=${san} -DCMAKE_CXX_FLAGS=${san} -DCMAKE_EXE_LINKER_FLAGS=${san})
endif()

set(client_build ${DAX_WORK_DIR}/client)
run(${CMAKE_COMMAND} -S ${DAX_SOURCE_DIR}/examples/client -B ${client_build}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Debug
    -DCMAKE_C_COMPILER=${DAX_C_COMPILER} -DCMAKE_CXX_COMPILER=${DAX_CXX_COMPILER} ${flags_args})
run(${CMAKE_COMMAND} --build ${client_build})
run(${client_build}/func_client)
expect_match("${out}" "version 270502-16.00, bit 0 of 5 is 1, CloseDLL gives 177" "C++ client")
run(${client_build}/func_client_c)
expect_match("${out}" "version 270502-16.00, CloseDLL gives 177" "C client")

find_program(pkg_config pkg-config)
if(pkg_config)
  get_filename_component(pc_dir ${pc_file} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  # The lower-case name, as distributions spell it, is the same file.
  run(${pkg_config} --cflags --libs draveltax)
  set(lower_case "${out}")
  run(${pkg_config} --cflags --libs DraveltAX)
  if(NOT out STREQUAL lower_case)
    message(FATAL_ERROR "pkg-config draveltax gives ${lower_case}, DraveltAX ${out}")
  endif()
  string(STRIP "${out}" pc_flags)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(san_flags UNIX_COMMAND "${san}")
  # Outside the linker's directories the .pc's rpath_flag finds the library.
  run(${pkg_config} --variable=rpath_flag DraveltAX)
  string(STRIP "${out}" rpath_flag)
  run(${DAX_C_COMPILER} ${san_flags} ${DAX_SOURCE_DIR}/examples/client/func_client.c ${pc_flags}
      ${rpath_flag} -o ${DAX_WORK_DIR}/func_client_pc)
  run(${DAX_WORK_DIR}/func_client_pc)
  expect_match("${out}" "CloseDLL gives 177" "C client built with pkg-config")
endif()

# The installed daxcli loads the installed library, whatever the build tree holds.
run(${prefix}/bin/daxcli --list)
expect_match("${out}" "^1 OpenDLL\\(OpName: BSTR, Psw: BSTR, DevName: BSTR, FlagOem: I4\\) -> I4\n"
             "installed daxcli --list")

file(REMOVE_RECURSE ${DAX_WORK_DIR})
