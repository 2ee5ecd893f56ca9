# Precompiled headers: nlohmann/json and the standard headers nearly every file includes cost several
# seconds a file in the sanitized tree when parsed again for each of some 400 files. Each set is
# compiled once (tovik_pch_sources, and tovik_pch_tests with GoogleTest) and reused by every module and
# test target, which share the one set of compile options. On by default in the sanitized tree only: it
# is where they save most, and at -O3 g++ 12 inlines std::string differently with them and reports false
# overflows (-Warray-bounds, -Wstringop-overflow) in the optimised tree.
if(TOVIK_SANITIZE)
  set(_tovik_pch_default ON)
else()
  set(_tovik_pch_default OFF)
endif()
option(TOVIK_PCH "Compile the common headers once and reuse them" ${_tovik_pch_default})
set(_tovik_common_headers
    <nlohmann/json.hpp> <algorithm> <array> <chrono> <cstddef> <cstdint> <expected> <filesystem>
    <functional> <map> <memory> <mutex> <optional> <string> <string_view> <thread> <utility> <vector>)
if(TOVIK_PCH)
  # A precompiled header is used only where the macros it saw are the same: -pthread, which several
  # libraries' flags bring (it defines _REENTRANT), is given to every file.
  add_compile_options(-pthread)
  add_library(tovik_pch_sources OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
  target_link_libraries(tovik_pch_sources PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(tovik_pch_sources PRIVATE ${_tovik_common_headers})
endif()

function(tovik_reuse_pch target from)
  if(TOVIK_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()

# tovik_module(NAME SOURCES ... DEPS ...): one library per source folder, includes rooted at src/.
function(tovik_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${TOVIK_SRC})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  tovik_reuse_pch(${name} tovik_pch_sources)
endfunction()

# tovik_test(NAME SOURCES ... DEPS ... [LABELS ...] [RESOURCE_LOCK NAME]): GoogleTest sources registered
# with CTest, one CTest test per test case. NAME is an object library holding the sources, so a folder's
# CMakeLists can still give them compile definitions, include folders and dependencies by that name; the
# objects link into one executable per test folder (and per LABELS/RESOURCE_LOCK pair), because linking
# one program per test file cost more than compiling them. ${NAME}_EXECUTABLE names that program.
function(tovik_test name)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${TOVIK_SRC} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(TOVIK_PCH AND NOT TARGET tovik_pch_tests)
    add_library(tovik_pch_tests OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
    target_link_libraries(tovik_pch_tests PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
    target_precompile_headers(tovik_pch_tests PRIVATE ${_tovik_common_headers} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  tovik_reuse_pch(${name} tovik_pch_tests)

  file(RELATIVE_PATH _folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" _exe "tovik_tests_${_folder}")
  if(ARG_RESOURCE_LOCK)
    string(APPEND _exe "_${ARG_RESOURCE_LOCK}")
  endif()
  foreach(_label IN LISTS ARG_LABELS)
    string(APPEND _exe "_${_label}")
  endforeach()
  set(${name}_EXECUTABLE ${_exe} PARENT_SCOPE)
  if(TARGET ${_exe})
    target_link_libraries(${_exe} PRIVATE ${name})
    return()
  endif()

  add_executable(${_exe})
  target_link_libraries(${_exe} PRIVATE ${name} GTest::gtest_main)
  set(_env "TOVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR};TOVIK_BINARY_DIR=${CMAKE_BINARY_DIR}")
  # Tests that share one resource (the X display, whose windows another test may look up and close) run
  # one at a time.
  set(_lock "")
  if(ARG_RESOURCE_LOCK)
    set(_lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  # An empty LABELS value would swallow the next property name, so it is passed only when given.
  if(ARG_LABELS)
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}" ${_lock} ENVIRONMENT "${_env}")
  else()
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60 PROPERTIES ${_lock} ENVIRONMENT "${_env}")
  endif()
endfunction()
