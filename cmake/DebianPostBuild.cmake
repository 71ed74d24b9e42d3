# Run by cpack after the packages are built (CPACK_POST_BUILD_SCRIPTS): puts
# right what cpack's Debian generator gets wrong, as debhelper would have
# built it.
#  - The runtime package: cpack adds a postinst and a postrm calling
#    ldconfig to any package with a library in /usr/lib; the package's
#    ldconfig trigger already does that.
#  - Multi-Arch: this cpack does not write CPACK_DEBIAN_<COMPONENT>_PACKAGE_MULTIARCH.
#  - The -dbgsym packages: cpack lists their files in md5sums by their
#    absolute build paths, ships the .debug files executable, and gives them
#    no /usr/share/doc; debhelper links that to the package's own.
find_program(dax_dpkg_deb dpkg-deb REQUIRED)

function(dax_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${err}")
  endif()
endfunction()

# The packages still lie where cpack made them, before it copies them out.
set(dax_debs)
foreach(file ${CPACK_PACKAGE_FILES})
  get_filename_component(dir ${file} DIRECTORY)
  file(GLOB found ${dir}/*.deb ${dir}/*.ddeb)
  list(APPEND dax_debs ${found})
endforeach()
list(REMOVE_DUPLICATES dax_debs)
foreach(deb ${dax_debs})
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/_dax_repack)
  file(REMOVE_RECURSE ${tree})
  dax_run(${dax_dpkg_deb} -R ${deb} ${tree})
  set(changed OFF)
  if(EXISTS ${tree}/DEBIAN/triggers)
    file(READ ${tree}/DEBIAN/triggers triggers)
    if(triggers MATCHES "ldconfig")
      file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
      set(changed ON)
    endif()
  endif()
  execute_process(COMMAND ${dax_dpkg_deb} -f ${deb} Package OUTPUT_VARIABLE package
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  foreach(component ${CPACK_COMPONENTS_ALL})
    string(TOUPPER ${component} c)
    set(multiarch "${CPACK_DEBIAN_${c}_PACKAGE_MULTIARCH}")
    if(multiarch AND package STREQUAL "${CPACK_DEBIAN_${c}_PACKAGE_NAME}")
      file(READ ${tree}/DEBIAN/control control)
      string(REPLACE "\nPackage: " "\nMulti-Arch: ${multiarch}\nPackage: " control "${control}")
      file(WRITE ${tree}/DEBIAN/control "${control}")
      set(changed ON)
    endif()
  endforeach()
  if(deb MATCHES "\\.ddeb$")
    execute_process(COMMAND ${dax_dpkg_deb} -f ${deb} Package Depends OUTPUT_VARIABLE fields)
    string(REGEX MATCH "Package: ([^\n]+)" _ "${fields}")
    set(name ${CMAKE_MATCH_1})
    string(REGEX MATCH "Depends: ([^ \n]+)" _ "${fields}")
    set(owner ${CMAKE_MATCH_1})
    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${owner} ${tree}/usr/share/doc/${name} SYMBOLIC)
    file(GLOB_RECURSE debug_files RELATIVE ${tree} ${tree}/usr/*.debug)
    list(SORT debug_files)
    set(sums "")
    foreach(file ${debug_files})
      file(CHMOD ${tree}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      file(MD5 ${tree}/${file} sum)
      string(APPEND sums "${sum}  ${file}\n")
    endforeach()
    file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
    set(changed ON)
  endif()
  if(changed)
    # gzip: xz of the large .debug files is most of the packaging time.
    dax_run(${dax_dpkg_deb} --root-owner-group -Zgzip -b ${tree} ${deb})
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
