# The compiler cache, with the settings this build needs to hit it from a fresh clone in any
# folder. They ride on the launcher rather than in a user's ccache.conf, so that a new machine
# or CI runner gets them too.
find_program(CCACHE_PROGRAM ccache)
if(NOT CCACHE_PROGRAM)
  return()
endif()

# Paths under the base folder are hashed relative to the build folder: the common ancestor of
# the sources and the build (the sources when the build lies inside them, as scripts/test's does).
set(vostrel_ccache_base "${PROJECT_SOURCE_DIR}")
while(NOT vostrel_ccache_base STREQUAL "/")
  cmake_path(IS_PREFIX vostrel_ccache_base "${PROJECT_BINARY_DIR}" vostrel_ccache_holds_build)
  if(vostrel_ccache_holds_build)
    break()
  endif()
  cmake_path(GET vostrel_ccache_base PARENT_PATH vostrel_ccache_base)
endwhile()
if(vostrel_ccache_base STREQUAL "/")
  set(vostrel_ccache_base "${PROJECT_SOURCE_DIR}")
endif()

set(VOSTREL_CCACHE_SETTINGS
    "CCACHE_BASEDIR=${vostrel_ccache_base}"
    # The build folder is not hashed: the debug info (-g1, backtraces only) may name another
    # clone's folder, which nothing reads.
    "CCACHE_NOHASHDIR=1"
    # The precompiled headers need pch_defines and time_macros; fresh clones and generated
    # headers have new times, which say nothing about their content.
    "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime")

# Room for the test build and the release build together, several times over (a test build
# takes about 0.4 GB of cache, compressed). A larger size set by the caller or in the cache's
# own configuration stays; a smaller one is raised for this build's compiles.
set(VOSTREL_CCACHE_MIN_SIZE_GB 5)
if(NOT DEFINED ENV{CCACHE_MAXSIZE})
  execute_process(COMMAND ${CCACHE_PROGRAM} --get-config max_size OUTPUT_VARIABLE vostrel_ccache_size
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(vostrel_ccache_gb 0)
  if(vostrel_ccache_size MATCHES "^([0-9]+)(\\.[0-9]+)? *([kKMGT]?)i?B?$")
    set(vostrel_ccache_gb ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_3 STREQUAL "T")
      math(EXPR vostrel_ccache_gb "${vostrel_ccache_gb} * 1024")
    elseif(NOT CMAKE_MATCH_3 STREQUAL "G")
      set(vostrel_ccache_gb 0)
    endif()
  elseif(vostrel_ccache_size STREQUAL "0")
    set(vostrel_ccache_gb 1000000)  # no limit
  endif()
  if(vostrel_ccache_gb LESS VOSTREL_CCACHE_MIN_SIZE_GB)
    list(APPEND VOSTREL_CCACHE_SETTINGS "CCACHE_MAXSIZE=${VOSTREL_CCACHE_MIN_SIZE_GB}G")
  endif()
endif()

find_program(VOSTREL_ENV_PROGRAM env REQUIRED)
set(CMAKE_C_COMPILER_LAUNCHER ${VOSTREL_ENV_PROGRAM} ${VOSTREL_CCACHE_SETTINGS} ${CCACHE_PROGRAM})
set(CMAKE_CXX_COMPILER_LAUNCHER ${VOSTREL_ENV_PROGRAM} ${VOSTREL_CCACHE_SETTINGS} ${CCACHE_PROGRAM})
message(STATUS "Compiler cache: ${CCACHE_PROGRAM} (base ${vostrel_ccache_base})")
