# Install rules for the library: the shared object with its soname links, the
# public headers, the relocatable cipher objects desblk and des3blk, a CMake
# package (find_package(dreloCrypt) -> dreloCrypt::dreloCrypt), a pkg-config
# file and the manual page dreloCrypt(3).  drelode installs itself from
# tool/.  The static archive and the test build of the library are
# build-internal and not installed.
#
# Components: "Runtime" holds what a program that uses the library needs at
# run time; "Development" holds everything needed to build against it;
# "Tools" (tool/) holds the command-line programs and their man pages.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# An install directory below the library directory.  It follows
# CMAKE_INSTALL_LIBDIR, which GNUInstallDirs changes when the build directory
# is reconfigured with another prefix (lib under /usr/local, the multiarch
# directory under /usr on Debian), for as long as it still holds the value
# this function last derived; a value the user chose stays.
function(drelo_install_dir var default doc)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "${DRELO_LAST_${var}}")
    set(${var} "${default}" CACHE STRING "${doc}" FORCE)
  endif()
  set(DRELO_LAST_${var} "${default}" CACHE INTERNAL "")
endfunction()
drelo_install_dir(DRELO_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/dreloCrypt"
  "Where the dreloCrypt CMake package goes, relative to the prefix")
drelo_install_dir(DRELO_INSTALL_OBJECTDIR "${CMAKE_INSTALL_LIBDIR}/dreloCrypt"
  "Where the relocatable objects desblk and des3blk go, relative to the prefix")

install(FILES ${DRELO_PUBLIC_HEADERS}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT Development)

# The manual page of the C interface, dreloCrypt(3), and a symbolic link to
# it under the name of each function it describes ("man zemDecodeUrl").
install(FILES ${PROJECT_SOURCE_DIR}/lib/dreloCrypt.3 ${PROJECT_SOURCE_DIR}/lib/dreloToken.3
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
  COMPONENT Development)
if(NOT WIN32)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man3)
  foreach(function zemEncodeUrl zemDecodeUrl zemGetKeyInfo zemGetLibVersion zemResultName)
    file(CREATE_LINK dreloCrypt.3 ${PROJECT_BINARY_DIR}/man3/${function}.3 SYMBOLIC)
    install(FILES ${PROJECT_BINARY_DIR}/man3/${function}.3
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
      COMPONENT Development)
  endforeach()
  foreach(function drelo_encode drelo_decode drelo_decode_params drelo_encode_bound
                   drelo_decode_bound drelo_decode_params_bound drelo_key_info drelo_version
                   drelo_error_kind_name drelo_reason_name drelo_key_stage_name)
    file(CREATE_LINK dreloToken.3 ${PROJECT_BINARY_DIR}/man3/${function}.3 SYMBOLIC)
    install(FILES ${PROJECT_BINARY_DIR}/man3/${function}.3
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
      COMPONENT Development)
  endforeach()
endif()

# The two block units are delivered alone as well, under their unit names
# (desblk.o, des3blk.o; .obj with MSVC-style toolchains).
foreach(unit desblk des3blk)
  install(FILES $<TARGET_OBJECTS:${unit}>
    DESTINATION ${DRELO_INSTALL_OBJECTDIR}
    RENAME ${unit}${CMAKE_CXX_OUTPUT_EXTENSION}
    COMPONENT Development)
endforeach()

# The layout, for the install test in tests/shared.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/install-layout.sh @ONLY CONTENT [[
libdir='@CMAKE_INSTALL_LIBDIR@'
includedir='@CMAKE_INSTALL_INCLUDEDIR@'
objectdir='@DRELO_INSTALL_OBJECTDIR@'
cmakedir='@DRELO_INSTALL_CMAKEDIR@'
]])

# The SPARC flavour links the library into drelode and ships no library of
# its own, so there is nothing for a package or pkg-config file to name.
if(DRELO_FLAVOUR STREQUAL "sparc")
  return()
endif()

install(TARGETS dreloCrypt drelotoken drelo_headers EXPORT dreloCryptTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
    NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT dreloCryptTargets
  NAMESPACE dreloCrypt::
  DESTINATION ${DRELO_INSTALL_CMAKEDIR}
  COMPONENT Development)

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/dreloCryptConfig.cmake.in
  ${PROJECT_BINARY_DIR}/dreloCryptConfig.cmake
  INSTALL_DESTINATION ${DRELO_INSTALL_CMAKEDIR})
# 1.x releases keep the interface of 1.0: same soname, same exports.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/dreloCryptConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/dreloCryptConfig.cmake
    ${PROJECT_BINARY_DIR}/dreloCryptConfigVersion.cmake
  DESTINATION ${DRELO_INSTALL_CMAKEDIR}
  COMPONENT Development)

# pkg-config: the paths are written relative to the .pc file's own directory
# (${pcfiledir}) wherever the install directories are relative, so the tree
# stays usable when it is installed with --prefix or DESTDIR, or moved.  A
# system package turns this off: with the real prefix pkg-config recognises
# /usr/include and the multiarch library directory as system directories and
# leaves them out of the flags.
option(DRELO_PC_RELOCATABLE "Write the pkg-config file's paths relative to its own directory" ON)
function(drelo_pc_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
set(DRELO_PC_INSTALLDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${DRELO_PC_INSTALLDIR}" OR NOT DRELO_PC_RELOCATABLE)
  set(DRELO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  # One "/.." for each component of the .pc directory below the prefix.
  string(REGEX REPLACE "[^/]+" ".." DRELO_PC_UP "${DRELO_PC_INSTALLDIR}")
  set(DRELO_PC_PREFIX "\${pcfiledir}/${DRELO_PC_UP}")
endif()
drelo_pc_path(DRELO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
drelo_pc_path(DRELO_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/dreloCrypt.pc.in
  ${PROJECT_BINARY_DIR}/dreloCrypt.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/dreloToken.pc.in
  ${PROJECT_BINARY_DIR}/dreloToken.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dreloCrypt.pc ${PROJECT_BINARY_DIR}/dreloToken.pc
  DESTINATION ${DRELO_PC_INSTALLDIR}
  COMPONENT Development)

# The same for a build tree: pkg-config prefers "<name>-uninstalled.pc" when
# it is on PKG_CONFIG_PATH, so PKG_CONFIG_PATH=<build dir> builds a consumer
# (the language bindings) against the library just built, headers from the
# source tree.  Single-configuration generators only: the library's
# directory is one path there.
if(NOT CMAKE_CONFIGURATION_TYPES)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/dreloCrypt-uninstalled.pc CONTENT
"libdir=$<TARGET_LINKER_FILE_DIR:dreloCrypt>
includedir=${PROJECT_SOURCE_DIR}/include

Name: dreloCrypt
Description: dreloCrypt from its build tree
Version: ${PROJECT_VERSION}
Libs: -L\${libdir} -ldreloCrypt
Cflags: -I\${includedir}
")
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/dreloToken-uninstalled.pc CONTENT
"libdir=$<TARGET_LINKER_FILE_DIR:drelotoken>
includedir=${PROJECT_SOURCE_DIR}/include

Name: dreloToken
Description: dreloToken from its build tree
Version: ${PROJECT_VERSION}
Libs: -L\${libdir} -ldrelotoken
Cflags: -I\${includedir}
")
endif()
