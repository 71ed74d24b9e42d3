# The library's exported names, written once; the Linux version script and
# the Windows module definition file are generated from these lists.

# The four entry points of an in-process server; Windows reaches them
# through the system's loader only, so they are private in the .def.
set(DAX_SERVER_ENTRY_POINTS DllGetClassObject DllCanUnloadNow DllRegisterServer DllUnregisterServer)

# The C API outside IFunc, marked DAX_API. Nothing inside the library calls
# it, so the linker is asked for each name up front to bring it in from the
# driver's archives.
set(DAX_C_API DaxSetTraceSink DaxSetTraceFile DaxSetTcpTimeouts DaxGetTcpTimeouts)

# Linux only: the automation functions of our own that clients call to
# handle what the methods take and give. On Windows they are the system's.
set(DAX_OWN_AUTOMATION_FUNCTIONS
  SysAllocString SysAllocStringLen SysFreeString SysStringLen SysStringByteLen
  VariantInit VariantClear VariantCopy VariantChangeType
  CreateErrorInfo SetErrorInfo GetErrorInfo)

# Writes text to path only when it changed, so that nothing relinks.
function(dax_write_if_changed path text)
  file(WRITE ${path}.staging "${text}")
  configure_file(${path}.staging ${path} COPYONLY)
endfunction()

# Every name above has been exported since this version of the package; a
# name added later goes in a list of its own with the version that adds it.
set(DAX_EXPORTS_SINCE 1.0.0)

# The version node of the Linux names: a client binds SysAllocString and the
# others to this library's, not to another library's of the same name.
set(DAX_SYMBOL_VERSION DRAVELTAX_1)

function(dax_linux_exports out)
  set(${out} ${DAX_SERVER_ENTRY_POINTS} ${DAX_OWN_AUTOMATION_FUNCTIONS} ${DAX_C_API} PARENT_SCOPE)
endfunction()

# The version script: those names global in the version node, everything
# else (standard library instances included) local.
function(dax_write_version_script path)
  set(text "/* Generated from exports.cmake. */\n${DAX_SYMBOL_VERSION} {\n  global:\n")
  dax_linux_exports(names)
  foreach(name ${names})
    string(APPEND text "    ${name};\n")
  endforeach()
  string(APPEND text "  local:\n    *;\n};\n")
  dax_write_if_changed(${path} "${text}")
endfunction()

# The Debian symbols file of the runtime package: each versioned name with
# the package version that brought it, checked against the built library by
# dpkg-gensymbols in scripts/debian-packages.sh.
function(dax_write_debian_symbols path soname package dev_package)
  set(text "${soname} ${package} #MINVER#\n* Build-Depends-Package: ${dev_package}\n")
  dax_linux_exports(names)
  list(APPEND names ${DAX_SYMBOL_VERSION})
  list(SORT names)
  foreach(name ${names})
    string(APPEND text " ${name}@${DAX_SYMBOL_VERSION} ${DAX_EXPORTS_SINCE}\n")
  endforeach()
  dax_write_if_changed(${path} "${text}")
endfunction()

function(dax_write_module_definition path)
  set(text "; Generated from exports.cmake.\nLIBRARY DraveltAX.dll\nEXPORTS\n")
  foreach(name ${DAX_SERVER_ENTRY_POINTS})
    string(APPEND text "  ${name} PRIVATE\n")
  endforeach()
  foreach(name ${DAX_C_API})
    string(APPEND text "  ${name}\n")
  endforeach()
  dax_write_if_changed(${path} "${text}")
endfunction()

# Link options asking for the C API; 32-bit Windows C names carry an
# underscore.
function(dax_c_api_undefined_options out prefix)
  set(options)
  foreach(name ${DAX_C_API})
    list(APPEND options "-Wl,--undefined=${prefix}${name}")
  endforeach()
  set(${out} ${options} PARENT_SCOPE)
endfunction()
