# The version, source revision, branch and time of this build, read once when it is configured
# and compiled into one small generated source (core/base/build_stamp.h), so that a new stamp
# recompiles that file alone. Built from an export without git, the revision comes from
# cmake/revision.txt, which `git archive` fills in (export-subst); else it is "unknown".
execute_process(COMMAND git rev-parse --short=9 HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE VOSTREL_REVISION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                RESULT_VARIABLE vostrel_git_failed)
if(vostrel_git_failed OR NOT VOSTREL_REVISION MATCHES "^[0-9a-f]+$")
  file(READ ${PROJECT_SOURCE_DIR}/cmake/revision.txt vostrel_exported_revision)
  string(STRIP "${vostrel_exported_revision}" vostrel_exported_revision)
  if(vostrel_exported_revision MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${vostrel_exported_revision}" 0 9 VOSTREL_REVISION)
  else()
    set(VOSTREL_REVISION "unknown")
  endif()
endif()
execute_process(COMMAND git rev-parse --abbrev-ref HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE VOSTREL_BRANCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                RESULT_VARIABLE vostrel_git_failed)
if(vostrel_git_failed OR NOT VOSTREL_BRANCH)
  set(VOSTREL_BRANCH "unknown")
endif()
string(TIMESTAMP VOSTREL_BUILD_TIME_UTC "%Y-%m-%dT%H:%M:%SZ" UTC)

set(VOSTREL_BUILD_STAMP_SOURCE ${PROJECT_BINARY_DIR}/generated/core/base/build_stamp.cpp)
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_stamp.cpp.in ${VOSTREL_BUILD_STAMP_SOURCE} @ONLY)
