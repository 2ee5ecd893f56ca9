# Runs the layer check over small trees written here, one case a row: a sound tree passes, and each
# way a module can reach upward fails with a line that names the file and the two modules.
#   cmake -DCHECK=<check_layers.cmake> -DWORK=<scratch folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# The sound tree: base < mid < base/impl < top, each using only what sits below it.
function(write_sound_tree root)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/cmake/module_layers.txt" "# lowest first\nsrc/base\nsrc/mid\nsrc/base/impl\nsrc/top\n")
  file(WRITE "${root}/src/base/CMakeLists.txt" "tovik_module(fx_base SOURCES api.cpp DEPS fx_none)\n")
  file(WRITE "${root}/src/base/api.hpp" "#pragma once\n#include <string>\n")
  file(WRITE "${root}/src/base/api.cpp" "#include \"base/api.hpp\"\n// #include \"top/t.hpp\" in a comment is no include\n")
  file(WRITE "${root}/src/mid/CMakeLists.txt" "# once linked fx_top; no longer\ntovik_module(fx_mid SOURCES m.cpp DEPS fx_base)\n")
  file(WRITE "${root}/src/mid/m.cpp" "#include \"mid/m.hpp\"\n#include \"base/api.hpp\"\n#include \"local.hpp\"\n")
  file(WRITE "${root}/src/mid/detail/d.hpp" "#pragma once\n#include \"mid/m.hpp\"\n")
  file(WRITE "${root}/src/base/impl/CMakeLists.txt" "add_library(fx_base_impl STATIC i.cpp)\ntarget_link_libraries(fx_base_impl PUBLIC fx_mid)\n")
  file(WRITE "${root}/src/base/impl/i.cpp" "#include \"base/impl/i.hpp\"\n#include \"mid/m.hpp\"\n")
  file(WRITE "${root}/src/top/CMakeLists.txt" "add_executable(fx_top t.cpp)\ntarget_link_libraries(fx_top PRIVATE $<TARGET_NAME_IF_EXISTS:fx_base_impl>)\n")
  file(WRITE "${root}/src/top/t.cpp" "#include \"base/impl/i.hpp\"\n#include \"mid/detail/d.hpp\"\n")
endfunction()

# Each case: a name, the file to append to (relative to the tree; empty for none), the text appended,
# and what the check must print ("" when it must pass).
set(cases
  "sound tree|||"
  "upward include|src/mid/m.cpp|#include \"top/t.hpp\"\n|src/mid/m.cpp includes \"top/t.hpp\": src/mid may not use src/top"
  "upward include from a detail header|src/mid/detail/d.hpp|  #  include \"top/t.hpp\" // why\n|src/mid/detail/d.hpp includes \"top/t.hpp\": src/mid may not use src/top"
  "include of the module nested above|src/base/api.hpp|#include \"base/impl/i.hpp\"\n|src/base/api.hpp includes \"base/impl/i.hpp\": src/base may not use src/base/impl"
  "upward link|src/mid/CMakeLists.txt|target_link_libraries(fx_mid PUBLIC fx_top)\n|src/mid/CMakeLists.txt links fx_top: src/mid may not use src/top"
  "upward link through a generator expression|src/base/CMakeLists.txt|target_link_libraries(fx_base PRIVATE $<TARGET_NAME_IF_EXISTS:fx_mid>)\n|src/base/CMakeLists.txt links fx_mid: src/base may not use src/mid"
  "module the order does not place|src/extra/CMakeLists.txt|add_library(fx_extra STATIC e.cpp)\n|src/extra builds a module that .* does not place")

set(failures 0)
foreach(_case IN LISTS cases)
  string(REPLACE "|" ";" _fields "${_case}")
  list(GET _fields 0 _name)
  list(GET _fields 1 _file)
  list(GET _fields 2 _append)
  list(GET _fields 3 _want)
  string(REPLACE "\\n" "\n" _append "${_append}")
  set(_root "${WORK}/tree")
  write_sound_tree("${_root}")
  if(NOT _file STREQUAL "")
    file(APPEND "${_root}/${_file}" "${_append}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${_root} -P "${CHECK}"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(_want STREQUAL "")
    if(NOT _rc EQUAL 0)
      message(NOTICE "${_name}: the check failed a sound tree:\n${_out}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(_rc EQUAL 0 OR NOT _out MATCHES "${_want}")
    message(NOTICE "${_name}: wanted a failure printing \"${_want}\", got status ${_rc}:\n${_out}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}/tree")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layer check went wrong")
endif()
