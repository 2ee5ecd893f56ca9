# tovik_module(NAME SOURCES ... DEPS ...): one library per source folder, includes rooted at src/.
function(tovik_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${TOVIK_SRC})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tovik_test(NAME SOURCES ... DEPS ... [LABELS ...] [RESOURCE_LOCK NAME]): one GoogleTest executable registered with CTest.
function(tovik_test name)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${TOVIK_SRC} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # An empty LABELS value would swallow the next property name, so it is passed only when given.
  set(_env "TOVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR};TOVIK_BINARY_DIR=${CMAKE_BINARY_DIR}")
  # Tests that share one resource (the X display, whose windows another test may look up and close) run
  # one at a time.
  set(_lock "")
  if(ARG_RESOURCE_LOCK)
    set(_lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}" ${_lock} ENVIRONMENT "${_env}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_lock} ENVIRONMENT "${_env}")
  endif()
endfunction()
