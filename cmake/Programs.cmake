# How the project's programs (drelode, drelokey) find the shared library:
# on Windows a DLL is found beside the program, so it is copied there after
# each link (the program then runs from the build tree and under wine); on
# the other systems the installed program finds the library through its run
# path, relative to its own directory.
include(GNUInstallDirs)

# The library form the programs link: the SPARC flavour carries the library
# inside each program.
if(DRELO_FLAVOUR STREQUAL "sparc")
  set(DRELO_PROGRAM_LIBRARY dreloCrypt_static)
else()
  set(DRELO_PROGRAM_LIBRARY dreloCrypt)
endif()

function(drelo_program_finds_library program library)
  if(WIN32 AND library STREQUAL "dreloCrypt")
    add_custom_command(TARGET ${program} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different
              $<TARGET_FILE:dreloCrypt> $<TARGET_FILE_DIR:${program}>)
  elseif(NOT APPLE)
    set_target_properties(${program} PROPERTIES
      INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
endfunction()
