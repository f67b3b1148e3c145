# cmake -P ToolLibraries.cmake <program>: fails when the program would load a shared library at
# start beyond the C library's own. Each one costs every command its loading and fix-ups (a
# load-time call into libcrypto once brought it back and cost `version` two of its five ms);
# such libraries are bound on their first call instead (cli/crypto_on_demand.cpp).
set(program "${CMAKE_ARGV3}")
find_program(VOSTREL_READELF readelf)
if(NOT VOSTREL_READELF)
  return()
endif()
execute_process(COMMAND ${VOSTREL_READELF} -d "${program}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  return()
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
set(extra "")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" library "${entry}")
  if(NOT library MATCHES "^(libc\\.so|libm\\.so|ld-linux)")
    list(APPEND extra "${library}")
  endif()
endforeach()
if(extra)
  string(REPLACE ";" ", " extra "${extra}")
  message(FATAL_ERROR "${program} loads ${extra} at every start; bind what it calls there on first use "
                      "(cli/crypto_on_demand.cpp) or keep the call off the start")
endif()
