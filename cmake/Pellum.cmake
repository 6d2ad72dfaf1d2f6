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
endif()
if(PELLUM_FUZZ)
  target_compile_options(pellum_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-omit-frame-pointer)
  target_link_options(pellum_options INTERFACE -fsanitize=address,undefined)
endif()
target_compile_definitions(pellum_options INTERFACE QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_KEYWORDS)

# In the fuzz build, clang 14 cannot emit UndefinedBehaviorSanitizer's checks
# for coroutine frames ("Cannot represent a difference across sections"):
# the source files that hold coroutines are built without it there (still
# with AddressSanitizer). Every other build keeps it everywhere.
function(pellum_fuzz_coroutine_files)
  if(NOT PELLUM_FUZZ)
    return()
  endif()
  foreach(source IN LISTS ARGN)
    get_filename_component(path "${source}" ABSOLUTE)
    if(NOT path MATCHES "\\.cpp$" OR NOT EXISTS "${path}")
      continue()
    endif()
    file(STRINGS "${path}" coroutine_lines REGEX "co_await|co_return|co_yield|QCoro")
    if(coroutine_lines)
      set_property(SOURCE "${path}" APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=undefined)
    endif()
  endforeach()
endfunction()

# pellum_library(<name> SOURCES ... LIBS ...): one library per subsystem folder,
# named pellum_<name>, whose headers are included as "<name>/Header.h".
function(pellum_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(pellum_${name} STATIC ${ARG_SOURCES})
  pellum_fuzz_coroutine_files(${ARG_SOURCES})
  target_include_directories(pellum_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(pellum_${name} PUBLIC ${ARG_LIBS} PRIVATE pellum_options)
endfunction()

# pellum_test(<name> SOURCES ... LIBS ...): one GoogleTest program, each case
# registered with CTest.
function(pellum_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gmock pellum_options)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE
    PELLUM_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
