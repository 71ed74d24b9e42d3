# Shared by the MinGW-w64 toolchain files: the cross compilers of the given
# triplet (the posix thread model, for std::thread in the tests), a fully
# static runtime, and Wine to run what the build makes, when it is there.
set(CMAKE_SYSTEM_NAME Windows)

foreach(tool C CXX)
  if(tool STREQUAL "C")
    set(name gcc)
  else()
    set(name g++)
  endif()
  find_program(DAX_MINGW_${tool} NAMES ${DAX_MINGW_TRIPLET}-${name}-posix ${DAX_MINGW_TRIPLET}-${name}
               REQUIRED)
  set(CMAKE_${tool}_COMPILER ${DAX_MINGW_${tool}})
endforeach()
find_program(CMAKE_RC_COMPILER NAMES ${DAX_MINGW_TRIPLET}-windres REQUIRED)
find_program(DAX_WIDL NAMES ${DAX_MINGW_TRIPLET}-widl widl)

set(CMAKE_FIND_ROOT_PATH /usr/${DAX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLLs to ship beside ours.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(DAX_WINE NAMES ${DAX_WINE_NAMES})
if(DAX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DAX_WINE})
endif()
