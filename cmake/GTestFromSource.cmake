# GoogleTest built as part of the project from its sources, for cross builds
# whose target has no GoogleTest installed (the Windows builds: Debian ships
# the sources in /usr/src/googletest).  The tests then find it through
# find_package(GTest) as they would an installed one: a small package file
# in the build tree names the targets made here.
set(BUILD_GMOCK OFF CACHE BOOL "GoogleTest: no GoogleMock" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "GoogleTest: not installed with the project" FORCE)
add_subdirectory(${DRELO_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest's own build names its targets GTest::gtest and GTest::gtest_main.
foreach(target gtest gtest_main)
  if(NOT TARGET GTest::${target})
    add_library(GTest::${target} ALIAS ${target})
  endif()
endforeach()

set(DRELO_GTEST_PACKAGE_DIR ${CMAKE_BINARY_DIR}/googletest-package)
file(WRITE ${DRELO_GTEST_PACKAGE_DIR}/GTestConfig.cmake
     "# GoogleTest built with the project (cmake/GTestFromSource.cmake).\nset(GTest_FOUND TRUE)\n")
set(GTest_DIR ${DRELO_GTEST_PACKAGE_DIR} CACHE PATH "GoogleTest built with the project" FORCE)
