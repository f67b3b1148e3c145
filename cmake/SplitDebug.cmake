# cmake -P SplitDebug.cmake <file> <debug folder>: moves a linked file's debug info into
# <debug folder>/<name>.debug and leaves the file stripped, with a link to it. The folder also
# holds .build-id/xx/yyyy.debug, so `gdb -iex "set debug-file-directory <debug folder>"`
# symbolises a crash of the stripped file.
set(file "${CMAKE_ARGV3}")
set(dir "${CMAKE_ARGV4}")
get_filename_component(name "${file}" NAME)
set(debug "${dir}/${name}.debug")
file(MAKE_DIRECTORY "${dir}")
execute_process(COMMAND objcopy --only-keep-debug --compress-debug-sections=zlib "${file}" "${debug}"
                COMMAND_ERROR_IS_FATAL ANY)
# The link names the file as it stands in the debug folder; the build id is how gdb finds it.
execute_process(COMMAND objcopy --strip-debug --remove-section=.gnu_debuglink "--add-gnu-debuglink=${debug}" "${file}"
                COMMAND_ERROR_IS_FATAL ANY)
# The build id is read from the stripped file: the debug file keeps the program headers but not the
# sections they point at, and readelf complains of the missing interpreter there.
execute_process(COMMAND readelf -n "${file}" OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  file(MAKE_DIRECTORY "${dir}/.build-id/${CMAKE_MATCH_1}")
  file(CREATE_LINK "../../${name}.debug" "${dir}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug" SYMBOLIC)
endif()
