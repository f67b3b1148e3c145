# Project-wide compile settings and small helpers used by every folder.

add_library(vostrel_options INTERFACE)
target_compile_options(vostrel_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
target_include_directories(vostrel_options INTERFACE ${PROJECT_SOURCE_DIR})

if(VOSTREL_SANITIZE)
  # Global so every target, test and tool shares one sanitizer runtime. Three checks are left
  # out: alignment, null and pointer overflow nearly double the object code and the compile
  # time of every file, and catch little here: a null dereference still stops under
  # AddressSanitizer, and x86 takes unaligned reads.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=alignment,null,pointer-overflow
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fastest installed linker: linking dominates the many sanitized programs, and the
# default bfd takes tens of seconds for each of them.
set(VOSTREL_LINKER "auto" CACHE STRING "Linker for -fuse-ld: mold, lld, bfd, or auto (mold, then lld)")
if(VOSTREL_LINKER STREQUAL "auto")
  include(CheckLinkerFlag)
  foreach(candidate mold lld)
    check_linker_flag(CXX "-fuse-ld=${candidate}" VOSTREL_LINKER_${candidate}_WORKS)
    if(VOSTREL_LINKER_${candidate}_WORKS)
      set(VOSTREL_LINKER_CHOSEN ${candidate})
      break()
    endif()
  endforeach()
elseif(NOT VOSTREL_LINKER STREQUAL "bfd")
  set(VOSTREL_LINKER_CHOSEN ${VOSTREL_LINKER})
endif()
if(VOSTREL_LINKER_CHOSEN)
  add_link_options(-fuse-ld=${VOSTREL_LINKER_CHOSEN})
  message(STATUS "Linker: ${VOSTREL_LINKER_CHOSEN}")
endif()

find_package(PkgConfig REQUIRED)

# The command-line tool links its system libraries statically: loading a dozen shared
# libraries (ICU, libcrypto, libstdc++, SQLite, ...) and binding their symbols took most of
# the start-up of every command. Under the sanitizers it stays dynamic like everything else.
if(VOSTREL_SANITIZE)
  set(VOSTREL_STATIC_TOOL_DEFAULT OFF)
else()
  set(VOSTREL_STATIC_TOOL_DEFAULT ON)
endif()
option(VOSTREL_STATIC_TOOL "Link vostrelcli's system libraries statically" ${VOSTREL_STATIC_TOOL_DEFAULT})
if(VOSTREL_STATIC_TOOL)
  # A section per function, so that the tool's link can gather the code its everyday commands
  # run into a few pages (cli/hot_functions.txt). It changes only how sections are named; other
  # programs link as before.
  target_compile_options(vostrel_options INTERFACE -ffunction-sections)
endif()

# vostrel_system_libs(<var> <target or library> ARCHIVES <name>...): link items for a system
# library. A program whose VOSTREL_STATIC_LINK property is on takes the static archives
# lib<name>.a in the given order; every other program, and every compile, the shared one.
function(vostrel_system_libs var dep)
  cmake_parse_arguments(A "" "" "ARCHIVES" ${ARGN})
  set(archives)
  if(VOSTREL_STATIC_TOOL)
    foreach(name IN LISTS A_ARCHIVES)
      find_library(VOSTREL_ARCHIVE_${name} NAMES lib${name}.a)
      if(NOT VOSTREL_ARCHIVE_${name})
        message(FATAL_ERROR "lib${name}.a not found: install its -dev package or set -DVOSTREL_STATIC_TOOL=OFF")
      endif()
      list(APPEND archives ${VOSTREL_ARCHIVE_${name}})
    endforeach()
  endif()
  if(NOT archives)
    set(${var} ${dep} PARENT_SCOPE)
    return()
  endif()
  set(static "$<BOOL:$<TARGET_PROPERTY:VOSTREL_STATIC_LINK>>")
  set(items "$<$<NOT:${static}>:${dep}>")
  foreach(a IN LISTS archives)
    list(APPEND items "$<${static}:${a}>")
  endforeach()
  set(${var} ${items} PARENT_SCOPE)
endfunction()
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

# The heavy headers of the Qt widget code: the standard library, JSON and the Qt classes most
# sources name, which every interface compile parsed anew (a seventh of its time). Only headers that read
# none of the macros that differ between those compiles (the Qt modules' QT_*_LIB, fmt's
# FMT_SHARED, GoogleTest's settings), so that one precompile serves every one of them; a
# precompile that does not fit is reported by -Winvalid-pch.
set(VOSTREL_PCH_QT_HEADERS
  <string> <vector> <map> <set> <memory> <optional> <expected> <functional> <algorithm> <utility>
  <string_view> <span> <array> <deque> <unordered_map> <unordered_set> <chrono> <filesystem> <mutex>
  <atomic> <thread> <condition_variable> <fstream> <sstream> <limits> <cmath> <cstdint> <cstdlib>
  <cstring> <charconv> <stdexcept> <type_traits> <any>
  <nlohmann/json.hpp>
  <QApplication> <QCoreApplication> <QGuiApplication> <QObject> <QPointer> <QTimer> <QElapsedTimer>
  <QString> <QStringList> <QByteArray> <QHash> <QSet> <QList> <QUrl> <QDate> <QDateTime> <QTimeZone>
  <QDir> <QFile> <QFileInfo> <QTemporaryDir> <QRegularExpression> <QThreadPool> <QEvent>
  <QColor> <QFont> <QFontMetrics> <QFontMetricsF> <QImage> <QPixmap> <QPainter> <QPainterPath>
  <QMouseEvent> <QKeyEvent> <QClipboard> <QStyleHints> <QTextLayout> <QTextBlock> <QTextDocument>
  <QSize> <QSizeF> <QRectF>
  <QWidget> <QLabel> <QPushButton> <QToolButton> <QAbstractButton> <QCheckBox> <QLineEdit>
  <QPlainTextEdit> <QDialog> <QFrame> <QScrollArea> <QScrollBar> <QStackedWidget> <QVBoxLayout>
  <QHBoxLayout> <QGridLayout> <QMenu> <QStyle> <QProgressBar> <QListView>)

# vostrel_qt_pch(<holder> [LIBS ...] [HEADERS ...]): a precompile of VOSTREL_PCH_QT_HEADERS for targets that
# reach Qt Widgets. Qt's targets add -fPIC to every compile that links them, executables too, so
# one holder serves libraries and programs alike (when their visibility matches the holder's).
function(vostrel_qt_pch holder)
  cmake_parse_arguments(A "" "" "LIBS;HEADERS" ${ARGN})
  add_library(${holder} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_link_libraries(${holder} PRIVATE vostrel_options Qt6::Widgets nlohmann_json::nlohmann_json ${A_LIBS})
  set_target_properties(${holder} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_precompile_headers(${holder} PRIVATE ${VOSTREL_PCH_QT_HEADERS} ${A_HEADERS})
endfunction()

# vostrel_reaches_widgets(<target> <var>): whether the target's compiles see Qt Widgets, through
# its own links or the public links of what it links.
function(vostrel_reaches_widgets target var)
  set(seen)
  get_target_property(todo ${target} LINK_LIBRARIES)
  set(found FALSE)
  while(todo AND NOT found)
    list(POP_FRONT todo lib)
    if(lib STREQUAL "Qt6::Widgets" OR lib STREQUAL "Qt::Widgets")
      set(found TRUE)
    elseif(NOT lib MATCHES "\\$<" AND TARGET ${lib} AND NOT lib IN_LIST seen)
      list(APPEND seen ${lib})
      get_target_property(imported ${lib} IMPORTED)
      get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
      if(more AND NOT imported)
        list(APPEND todo ${more})
      endif()
    endif()
  endwhile()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# vostrel_moc_skips_pch(<target>): the target's moc file compiles without its precompile when
# none of its headers declares a Qt object: moc then writes a file that declares nothing, and
# loading the precompile for it took a few seconds of each of seventy such compiles.
function(vostrel_moc_skips_pch target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
    # AUTOMOC reads the listed headers and the header beside each source.
    cmake_path(REPLACE_EXTENSION path LAST_ONLY ".h" OUTPUT_VARIABLE header)
    foreach(candidate IN ITEMS "${path}" "${header}")
      if(candidate MATCHES "\\.(h|hpp)$" AND EXISTS "${candidate}")
        file(STRINGS "${candidate}" declares REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
        if(declares)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set_source_files_properties("${binary_dir}/${target}_autogen/mocs_compilation.cpp" TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# vostrel_qt_test_library(): finds Qt's test library for this folder and the ones below it. It
# puts the absolute build and source folders on every compile that links it (for QFINDTESTDATA,
# which nothing here uses); they made each of those compiles differ by clone folder and miss the
# compiler cache in every fresh clone, so they are taken out.
macro(vostrel_qt_test_library)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  get_target_property(vostrel_qt_test_defines Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER vostrel_qt_test_defines EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${vostrel_qt_test_defines}")
endmacro()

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

# Tests. Every test folder used to be a program of its own, and each linked the whole core:
# under the sanitizers those links cost more than compiling the tests. Now a folder's tests
# compile into an object library (`test_<name>`, so target_sources and friends still work)
# that joins one shared program, and its ctest entry runs that program with
# --test_files=<the folder's sources>: the test main keeps only the tests defined there, so
# `ctest -R core.base` still runs one layer and `ctest -j` still runs the folders in parallel.
set(VOSTREL_TEST_ENVIRONMENT
    "TZ=Asia/Shanghai;LC_ALL=C.UTF-8;QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# vostrel_test_program(<exe> MAIN <test main library> [PCH <precompile holder>] [PCH_FOR_PROGRAMS]):
# a program that test folders join. PCH_FOR_PROGRAMS: the holder also serves the folders with a
# program of their own (a Qt holder, whose -fPIC every Qt compile shares).
function(vostrel_test_program exe)
  cmake_parse_arguments(A "PCH_FOR_PROGRAMS" "MAIN;PCH" "" ${ARGN})
  add_executable(${exe})
  target_link_libraries(${exe} PRIVATE vostrel_options ${A_MAIN})
  set_target_properties(${exe} PROPERTIES VOSTREL_TEST_MAIN "${A_MAIN}" VOSTREL_TEST_PCH "${A_PCH}"
                                          VOSTREL_TEST_PCH_FOR_PROGRAMS ${A_PCH_FOR_PROGRAMS})
endfunction()

# vostrel_test(<dotted.name> SOURCES ... LIBS ... [PROGRAM <exe>] [OWN_PROGRAM] [COST <seconds>]):
# the tests of one folder, in the shared PROGRAM (default vostrel_tests). OWN_PROGRAM builds them
# into a program `test_<name>` of their own, for tests that need a process without the core
# linked in (loading the exported library with dlopen). COST: about how many seconds the folder
# runs on two busy cores. ctest starts the longest first, but a fresh clone has no timings of its
# own yet and ran them in the order they are declared: the crawl started last and ran alone for
# five and a half minutes at the end.
function(vostrel_test name)
  cmake_parse_arguments(A "OWN_PROGRAM" "PROGRAM;COST" "SOURCES;LIBS" ${ARGN})
  if(NOT A_PROGRAM)
    set(A_PROGRAM vostrel_tests)
  endif()
  string(REPLACE "." "_" target "test_${name}")
  get_target_property(main ${A_PROGRAM} VOSTREL_TEST_MAIN)
  get_target_property(pch ${A_PROGRAM} VOSTREL_TEST_PCH)
  get_target_property(pch_for_programs ${A_PROGRAM} VOSTREL_TEST_PCH_FOR_PROGRAMS)
  if(A_OWN_PROGRAM)
    add_executable(${target} ${A_SOURCES})
    target_link_libraries(${target} PRIVATE vostrel_options ${main} ${A_LIBS})
    if(pch AND pch_for_programs)
      target_precompile_headers(${target} REUSE_FROM ${pch})
      vostrel_defer_moc_skips_pch(${target})
    elseif(pch)
      # Executables compile with -fPIE and cannot take the test programs' -fPIC precompile.
      # The precompile was made with fmt's shared-library defines; without them it goes unused.
      target_precompile_headers(${target} REUSE_FROM vostrel_pch_exe)
      target_link_libraries(${target} PRIVATE fmt::fmt)
    endif()
    add_test(NAME ${name} COMMAND ${target})
  else()
    add_library(${target} OBJECT ${A_SOURCES})
    target_link_libraries(${target} PRIVATE vostrel_options ${main} ${A_LIBS})
    if(pch)
      target_precompile_headers(${target} REUSE_FROM ${pch})
      vostrel_defer_moc_skips_pch(${target})
    endif()
    target_link_libraries(${A_PROGRAM} PRIVATE ${target})
    # Folders of one program that compile alike share unity batches (Unity.cmake).
    set_target_properties(${target} PROPERTIES VOSTREL_UNITY_GROUP ${A_PROGRAM})
    add_test(NAME ${name} COMMAND ${A_PROGRAM} "--test_files=$<TARGET_PROPERTY:${target},VOSTREL_TEST_FILES>")
    # Sources may still be added to the folder's target further down: list them at the end.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL vostrel_list_test_files [[${target}]])")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${VOSTREL_TEST_ENVIRONMENT}" TIMEOUT 600)
  if(A_COST)
    set_tests_properties(${name} PROPERTIES COST ${A_COST})
  endif()
endfunction()

# vostrel_defer_moc_skips_pch(<target>): vostrel_moc_skips_pch once every folder was read, when
# the target has all its sources.
function(vostrel_defer_moc_skips_pch target)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL vostrel_moc_skips_pch [[${target}]])")
endfunction()

# Sets VOSTREL_TEST_FILES of a test folder's target: its C++ sources, relative to the project.
function(vostrel_list_test_files target)
  vostrel_cxx_sources(${target} paths)
  set(files)
  foreach(absolute IN LISTS paths)
    cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE relative)
    list(APPEND files "${relative}")
  endforeach()
  list(JOIN files "," joined)
  set_target_properties(${target} PROPERTIES VOSTREL_TEST_FILES "${joined}")
endfunction()

# vostrel_split_debug(<target>...): the files a user runs carry no debug info; in a build with
# it, each link moves it to build/<dir>/debug (see SplitDebug.cmake), where gdb finds it.
option(VOSTREL_SPLIT_DEBUG "Move the debug info of the installed files out of bin/" ON)
function(vostrel_split_debug)
  if(NOT VOSTREL_SPLIT_DEBUG OR VOSTREL_SANITIZE OR NOT CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_link_options(${target} PRIVATE "LINKER:--build-id")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake $<TARGET_FILE:${target}>
              ${PROJECT_BINARY_DIR}/debug
      VERBATIM)
  endforeach()
endfunction()
