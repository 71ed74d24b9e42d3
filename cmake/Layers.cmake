# A static library per layer of the driver. Each layer compiles against a
# view of the source tree holding only its own directory and those of the
# layers it stands on, so an include that runs upward does not compile.
# The views are directories of symbolic links in the build tree.

# dax_layer(NAME SOURCES file... [ON layer...])
function(dax_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;ON")
  set(dirs ${name})
  foreach(below ${arg_ON})
    get_target_property(below_dirs dax_${below} DAX_LAYER_DIRS)
    list(APPEND dirs ${below_dirs})
  endforeach()
  list(REMOVE_DUPLICATES dirs)

  set(view ${CMAKE_CURRENT_BINARY_DIR}/layer-views/${name})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(dir ${dirs})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${view}/${dir} SYMBOLIC)
  endforeach()

  add_library(dax_${name} STATIC ${arg_SOURCES})
  set_target_properties(dax_${name} PROPERTIES DAX_LAYER_DIRS "${dirs}" DAX_LAYER_VIEW ${view})
  target_include_directories(dax_${name} PRIVATE ${view})
  target_compile_definitions(dax_${name} PRIVATE DAX_BUILDING_LIBRARY)
  foreach(below ${arg_ON})
    target_link_libraries(dax_${name} PUBLIC dax_${below})
  endforeach()
endfunction()
