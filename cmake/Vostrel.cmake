# Project-wide compile settings and small helpers used by every folder.

add_library(vostrel_options INTERFACE)
target_compile_options(vostrel_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
target_include_directories(vostrel_options INTERFACE ${PROJECT_SOURCE_DIR})

if(VOSTREL_SANITIZE)
  # Global so every target, test and tool shares one sanitizer runtime.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)

# A heavy-header precompile shared by targets that use JSON and fmt.
add_library(vostrel_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
target_link_libraries(vostrel_pch PUBLIC vostrel_options fmt::fmt nlohmann_json::nlohmann_json)
target_precompile_headers(vostrel_pch PUBLIC
  <string> <vector> <map> <memory> <optional> <expected> <functional>
  <nlohmann/json.hpp> <fmt/format.h>)

# Executables compile with -fPIE, so they need a precompile of their own.
add_executable(vostrel_pch_exe ${PROJECT_SOURCE_DIR}/cmake/pch_main.cpp)
target_link_libraries(vostrel_pch_exe PRIVATE vostrel_options fmt::fmt nlohmann_json::nlohmann_json)
target_precompile_headers(vostrel_pch_exe PRIVATE
  <string> <vector> <map> <memory> <optional> <expected> <functional>
  <nlohmann/json.hpp> <fmt/format.h>)

# vostrel_executable(<name> SOURCES ... LIBS ...)
function(vostrel_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE vostrel_options ${A_LIBS})
  target_precompile_headers(${name} REUSE_FROM vostrel_pch_exe)
endfunction()

# vostrel_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(vostrel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC vostrel_options ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  target_precompile_headers(${name} REUSE_FROM vostrel_pch)
  target_link_libraries(${name} PRIVATE vostrel_pch)
endfunction()

# vostrel_test(<dotted.name> SOURCES ... LIBS ...): one executable per test
# folder, named by its path so `ctest -R core.base` runs one layer.
function(vostrel_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  string(REPLACE "." "_" exe "test_${name}")
  add_executable(${exe} ${A_SOURCES})
  target_link_libraries(${exe} PRIVATE vostrel_options vostrel_testmain ${A_LIBS})
  if(TARGET vostrel_pch_test)
    target_precompile_headers(${exe} REUSE_FROM vostrel_pch_test)
  else()
    target_precompile_headers(${exe} REUSE_FROM vostrel_pch_exe)
  endif()
  add_test(NAME ${name} COMMAND ${exe})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "TZ=Asia/Shanghai;LC_ALL=C.UTF-8;QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    TIMEOUT 600)
endfunction()
