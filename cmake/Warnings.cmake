# One place for the warning set every target of the project compiles with.
add_library(drelo_warnings INTERFACE)
if(MSVC)
  target_compile_options(drelo_warnings INTERFACE /W4)
else()
  target_compile_options(drelo_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor>)
  if(DRELO_WERROR)
    target_compile_options(drelo_warnings INTERFACE -Werror)
  endif()
endif()

# The library and the cipher primitives are built without exceptions: no
# exception can cross the C interface because none can be thrown.  Scratch
# memory is allocated with new (std::nothrow).
add_library(drelo_lib_flags INTERFACE)
if(NOT MSVC)
  target_compile_options(drelo_lib_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
endif()
