# Shared compile settings and small helpers for the project's libraries,
# tests and benchmarks.

add_library(pellum_options INTERFACE)
target_compile_options(pellum_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wimplicit-fallthrough)
if(PELLUM_WERROR)
  target_compile_options(pellum_options INTERFACE -Werror)
endif()
if(PELLUM_SANITIZE)
  target_compile_options(pellum_options INTERFACE -fsanitize=address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(pellum_options INTERFACE -fsanitize=address,undefined)
  # Line tables are all a sanitizer report needs; full debug information
  # makes every file of this build a sixth slower to compile.
  target_compile_options(pellum_options INTERFACE -g1)
endif()
if(PELLUM_FUZZ)
  target_compile_options(pellum_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-omit-frame-pointer)
  target_link_options(pellum_options INTERFACE -fsanitize=address,undefined)
endif()
# Every target compiles with -pthread (most get it from GLib or GoogleTest
# anyway): the shared precompiled headers below need one setting of it.
target_compile_options(pellum_options INTERFACE -pthread)
target_link_options(pellum_options INTERFACE -pthread)
# A program maps only the shared libraries it calls: one that opens the
# vault and nothing else does not load FFmpeg, its codecs and the SVG and
# TLS libraries they bring because the desktop library links them for the
# voice notes. Each of those costs start-up time and resident memory.
target_link_options(pellum_options INTERFACE LINKER:--as-needed)
target_compile_definitions(pellum_options INTERFACE QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_KEYWORDS)

# Build speed: lld links the large sanitizer programs in a fraction of the
# time of ld.bfd; precompiled headers and unity builds (below) cut the time
# spent parsing Qt and GoogleTest again in every file.
option(PELLUM_LLD "Link with lld when it is installed" ON)
option(PELLUM_PCH "Precompile the Qt, QCoro and GoogleTest headers" ON)
option(PELLUM_UNITY "Compile each library and test program in unity batches" ON)
# A batch costs a few seconds before its first line of its own (the
# precompiled header, the code every file's headers instantiate again), so
# a library compiles in few batches. A new name of the setting so that trees
# configured with the smaller batches of before take it too.
set(PELLUM_UNITY_FILES 32 CACHE STRING "Source files per unity batch")
# The fuzz build gives coroutine files flags of their own: no batches there.
if(PELLUM_FUZZ)
  set(PELLUM_UNITY OFF)
endif()
if(PELLUM_LLD)
  find_program(PELLUM_LLD_PROGRAM NAMES ld.lld)
  if(PELLUM_LLD_PROGRAM)
    target_link_options(pellum_options INTERFACE -fuse-ld=lld)
  endif()
endif()

# ccache caches compilations that use a precompiled header only with these
# sloppiness settings; without them it compiles every such file itself.
# The headers are given with -include, as ccache requires, and no source
# file reads __DATE__ or __TIME__.
if(PELLUM_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache"
   AND NOT CMAKE_CXX_COMPILER_LAUNCHER MATCHES "CCACHE_SLOPPINESS")
  set(CMAKE_CXX_COMPILER_LAUNCHER env
    "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
    ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

set(PELLUM_PCH_CORE <algorithm> <functional> <memory> <optional> <string> <vector>
  <QByteArray> <QHash> <QList> <QObject> <QPointer> <QString> <QStringList>)
set(PELLUM_PCH_QCORO <QCoro/QCoroTask>)
set(PELLUM_PCH_GUI <QApplication> <QPainter> <QWidget>)
set(PELLUM_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# g++ 12 runs -Wnull-dereference only when it optimises (at -O0 the check
# never runs), and there it reports Qt's and the standard library's inline
# code once it is inlined into ours, as if those lines were our own. A
# `#pragma GCC diagnostic` around those headers would silence just them,
# but g++ 12 forgets such pragmas when it loads a precompiled header. So the
# optimised g++ 12 builds include the same headers, with the check off for
# them alone, through a forced include in place of the precompiled header;
# every line of our own code is still checked.
set(PELLUM_QUIET_SYSTEM_HEADERS OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(PELLUM_QUIET_SYSTEM_HEADERS ON)
endif()
# Headers whose inline code the check reports that no precompiled list names.
set(PELLUM_QUIET_EXTRA <QUuid>)

# What a target that precompiles a header list links, for the headers'
# include folders and definitions.
set(PELLUM_PCH_CORE_LIBS Qt6::Core)
set(PELLUM_PCH_QCORO_LIBS QCoro6::Core)
set(PELLUM_PCH_GUI_LIBS Qt6::Widgets)
set(PELLUM_PCH_TEST_LIBS GTest::gmock)

# Targets that precompile the same header lists share one precompiled
# header: a small object library per combination of lists compiles it, and
# every target with that combination reuses it, in place of a ~170 MB header
# of its own. g++ accepts the shared header when the code-generation flags
# match (every target takes pellum_options with -pthread, and -fPIC from Qt) and
# no macro that differs between the targets appears in the headers (the
# QT_<module>_LIB and PELLUM_TEST_DATA definitions do not); -Winvalid-pch
# with -Werror fails the build otherwise. clang checks the command-line
# macros strictly, so other compilers keep a header per target.
option(PELLUM_SHARED_PCH "Share one precompiled header between targets that use the same header lists" ON)

function(pellum_shared_pch_donor out)
  string(JOIN "_" key ${ARGN})
  string(REPLACE "PELLUM_PCH_" "" key "${key}")
  string(TOLOWER "${key}" key)
  set(donor pellum_pch_${key})
  if(NOT TARGET ${donor})
    set(headers)
    set(libs)
    foreach(list IN LISTS ARGN)
      list(APPEND headers ${${list}})
      list(APPEND libs ${${list}_LIBS})
    endforeach()
    set(source "${PROJECT_BINARY_DIR}/pch/${donor}.cpp")
    file(CONFIGURE OUTPUT "${source}"
      CONTENT "// Generated: compiles the precompiled header that targets share.\n")
    add_library(${donor} OBJECT "${source}")
    target_link_libraries(${donor} PRIVATE ${libs} pellum_options)
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF UNITY_BUILD OFF)
    target_precompile_headers(${donor} PRIVATE ${headers})
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

# pellum_speedups(<target> <header list>...): the precompiled headers and the
# unity batches of one target.
function(pellum_speedups target)
  set(headers)
  foreach(list IN LISTS ARGN)
    list(APPEND headers ${${list}})
  endforeach()
  if(PELLUM_QUIET_SYSTEM_HEADERS)
    set(text "// Generated: the system headers of ${target}, without -Wnull-dereference.\n")
    string(APPEND text "#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored \"-Wnull-dereference\"\n")
    foreach(header IN LISTS headers PELLUM_QUIET_EXTRA)
      string(APPEND text "#include ${header}\n")
    endforeach()
    string(APPEND text "#pragma GCC diagnostic pop\n")
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_system_headers.h")
    file(CONFIGURE OUTPUT "${file}" CONTENT "${text}" @ONLY)
    target_compile_options(${target} PRIVATE "SHELL:-include ${file}")
  elseif(PELLUM_PCH AND PELLUM_SHARED_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    pellum_shared_pch_donor(donor ${ARGN})
    target_precompile_headers(${target} REUSE_FROM ${donor})
  elseif(PELLUM_PCH)
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
  if(PELLUM_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PELLUM_UNITY_FILES})
    # A source file of a batch is an included file to g++, which then warns
    # about every class that uses a type of the file's anonymous namespace:
    # that only means something for real headers.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# The header lists a target can use, from what it links.
function(pellum_pch_lists out libs)
  set(lists PELLUM_PCH_CORE)
  if(libs MATCHES "QCoro6::Core|pellum_(vault|sync|app|access|notes|mainwindow)")
    list(APPEND lists PELLUM_PCH_QCORO)
  endif()
  if(libs MATCHES "Qt6::Widgets|pellum_(app|access|notes|mainwindow)|pellum_test_main_gui")
    list(APPEND lists PELLUM_PCH_GUI)
  endif()
  set(${out} ${lists} PARENT_SCOPE)
endfunction()

# In the fuzz build, clang 14 cannot assemble coroutines under the
# -fsanitize=function check of the undefined-behaviour sanitizer ("Cannot
# represent a difference across sections"). The check writes, in front of
# every function, the offset from the function to its type record; when a
# coroutine is split into its ramp, .resume, .destroy and .cleanup parts,
# the parts get that prologue unchanged, still as an offset from the ramp.
# Edge coverage (-fsanitize=fuzzer-no-link) puts every function in a section
# of its own, so that offset spans two sections. A coroutine of a few lines
# compiled with `-fsanitize=function -ffunction-sections` shows it alone.
# The files whose code holds a coroutine, in their own text or in a project
# header they include, skip that one check there; all the other checks stay,
# and every other build keeps it everywhere. QCoro's templates become
# coroutines wherever they are used, so a mention of QCoro counts too.
set(PELLUM_COROUTINE_WORDS "co_await|co_return|co_yield|QCoro")

# pellum_holds_coroutines(<out> <path>): whether the file or a project
# header it includes, at any depth, holds a coroutine. Answers are kept per
# file for the rest of the configure run.
function(pellum_holds_coroutines out path)
  get_property(known GLOBAL PROPERTY "PELLUM_COROUTINES:${path}" SET)
  if(known)
    get_property(answer GLOBAL PROPERTY "PELLUM_COROUTINES:${path}")
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  # A header that includes itself through others ends the walk as "no".
  set_property(GLOBAL PROPERTY "PELLUM_COROUTINES:${path}" OFF)
  set(answer OFF)
  file(STRINGS "${path}" lines REGEX "${PELLUM_COROUTINE_WORDS}|^[ \t]*#[ \t]*include[ \t]*\"")
  get_filename_component(folder "${path}" DIRECTORY)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      set(found "")
      foreach(base "${folder}" "${PROJECT_SOURCE_DIR}/src")
        if(NOT found AND EXISTS "${base}/${header}")
          get_filename_component(found "${base}/${header}" ABSOLUTE)
        endif()
      endforeach()
      if(found)
        pellum_holds_coroutines(nested "${found}")
        if(nested)
          set(answer ON)
          break()
        endif()
      endif()
    elseif(line MATCHES "${PELLUM_COROUTINE_WORDS}")
      set(answer ON)
      break()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY "PELLUM_COROUTINES:${path}" ${answer})
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

function(pellum_fuzz_coroutine_files)
  if(NOT PELLUM_FUZZ)
    return()
  endif()
  foreach(source IN LISTS ARGN)
    get_filename_component(path "${source}" ABSOLUTE)
    if(NOT path MATCHES "\\.cpp$" OR NOT EXISTS "${path}")
      continue()
    endif()
    pellum_holds_coroutines(coroutines "${path}")
    if(coroutines)
      set_property(SOURCE "${path}" APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=function)
    endif()
  endforeach()
endfunction()

# pellum_library(<name> SOURCES ... LIBS ...): one library per subsystem folder,
# named pellum_<name>, whose headers are included as "<name>/Header.h". LIBS
# names the libraries whose headers its files include, and what else it
# links (cmake/check_includes.py checks the first).
function(pellum_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(pellum_${name} STATIC ${ARG_SOURCES})
  pellum_fuzz_coroutine_files(${ARG_SOURCES})
  target_include_directories(pellum_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(pellum_${name} PUBLIC ${ARG_LIBS} PRIVATE pellum_options)
  pellum_pch_lists(lists "${ARG_LIBS}")
  pellum_speedups(pellum_${name} ${lists})
endfunction()

# pellum_test_code(<target>): the sanitizer flags of code that only tests
# build (test programs, their support libraries, screenshot programs). The
# product's libraries, which every test runs, keep every check of the
# undefined-behaviour sanitizer. The test code itself keeps AddressSanitizer
# and the sanitizer's check of dynamic types (a test double destroyed while
# still called), and skips its other checks, which make up two fifths of
# the test files' compile time in this build.
# The flags sit in a library of their own, linked after pellum_options, so
# that they come after its -fsanitize on the command line: g++ takes the
# last word on each check.
add_library(pellum_test_options INTERFACE)
if(PELLUM_SANITIZE)
  target_compile_options(pellum_test_options INTERFACE -fno-sanitize=undefined -fsanitize=vptr)
endif()
function(pellum_test_code target)
  target_link_libraries(${target} PRIVATE pellum_test_options)
endfunction()

# pellum_test(<name> SOURCES ... LIBS ...): one GoogleTest program,
# registered with CTest as PELLUM_TEST_SHARDS shards.
set(PELLUM_TEST_SHARDS 4 CACHE STRING "CTest entries (GoogleTest shards) per test program")
function(pellum_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ALONE" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gmock pellum_options)
  # A test program starts once a case: linked at a fixed address, the loader
  # has no millions of sanitizer relocations to apply at every start.
  target_link_options(test_${name} PRIVATE -no-pie)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE
    PELLUM_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  pellum_test_code(test_${name})
  # Test files compile in unity batches like the libraries: a test file costs
  # a few seconds before its first line (the precompiled header, the code
  # the headers instantiate), so batches halve the test build. A file whose
  # helpers share a name with another file's is listed after ALONE, and
  # compiles on its own.
  if(ARG_ALONE)
    set_source_files_properties(${ARG_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  pellum_pch_lists(lists "${ARG_LIBS}")
  pellum_speedups(test_${name} ${lists} PELLUM_PCH_TEST)
  # CTest runs each program as a few GoogleTest shards rather than once a
  # case: a sanitizer program takes longer to start than most cases take to
  # run. A failing shard's output names the failed cases.
  math(EXPR last "${PELLUM_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}.${shard} COMMAND test_${name})
    set_tests_properties(${name}.${shard} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${PELLUM_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}"
      TIMEOUT 1500)
  endforeach()
endfunction()
