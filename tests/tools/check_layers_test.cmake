# Feeds tools/check_layers.cmake small repositories, each sound but for one
# edge, and checks that it passes the sound one and names the broken edge.
#
#   cmake -DCHECKER=tools/check_layers.cmake -DWORK=<scratch folder> -P tests/tools/check_layers_test.cmake

cmake_minimum_required(VERSION 3.25)

# A sound tree: filters/ includes and links engine/, editor/ both.
function(write_sound_tree root)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/engine/filter.h" "#pragma once\nclass Filter {\n};\n")
  file(WRITE "${root}/engine/filter_pass.h" "#pragma once\n#include \"engine/filter.h\"\n")
  file(WRITE "${root}/engine/CMakeLists.txt" "add_library(lib_engine STATIC filter.cpp)\n")
  file(WRITE "${root}/filters/blur.h" "#pragma once\n#include \"engine/filter.h\"\n")
  file(WRITE "${root}/filters/CMakeLists.txt"
    "add_library(lib_filters STATIC blur.cpp)\ntarget_link_libraries(lib_filters PUBLIC lib_engine Threads::Threads)\n")
  file(WRITE "${root}/editor/stack.h" "#pragma once\n#include \"filters/blur.h\"\nclass Stack {\n};\n")
  file(WRITE "${root}/editor/CMakeLists.txt"
    "add_library(lib_editor STATIC stack.cpp)\ntarget_link_libraries(lib_editor\n  PUBLIC lib_engine\n  PRIVATE lib_filters)\n")
endfunction()

# name | file to write | its text | what the failure must say ("" : passes);
# "{semicolon}" stands for ";", which would split the list.
set(cases
  "sound tree||| "
  "upward include|engine/upward.h|#include \"filters/blur.h\"\n|engine/upward.h includes filters/blur.h: engine stands below filters"
  "upward link, one line|engine/CMakeLists.txt|add_library(lib_engine STATIC a.cpp)\ntarget_link_libraries(lib_engine PUBLIC lib_editor)\n|lib_engine links lib_editor: engine stands below editor"
  "upward link over lines|filters/CMakeLists.txt|add_library(lib_filters STATIC b.cpp)\ntarget_link_libraries(lib_filters\n  PRIVATE\n    lib_engine\n    lib_editor)\n|lib_filters links lib_editor: filters stands below editor"
  "a link named in a comment only|engine/CMakeLists.txt|add_library(lib_engine STATIC a.cpp)\n# target_link_libraries(lib_engine PUBLIC lib_editor)\n| "
  "a folder in no layer|gadgets/knob.h|#pragma once\n|gadgets/knob.h: folder gadgets is in no layer"
  "a file that stands above another of its folder|engine/render_target.cpp|#include \"engine/filter_pass.h\"\n|engine/filter_pass stands above engine/render_target"
  "a class of a folder above, declared|engine/keeper.h|class Stack{semicolon}\n|engine/keeper.h declares Stack: engine stands below editor"
  "a class of a folder below, declared|editor/user.h|class Filter{semicolon}\n| ")

set(failed 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 text)
  list(GET fields 3 expected)
  string(STRIP "${expected}" expected)
  string(REPLACE "\\n" "\n" text "${text}")
  string(REPLACE "{semicolon}" ";" text "${text}")
  set(root "${WORK}/case")
  write_sound_tree("${root}")
  if(NOT file STREQUAL "")
    file(WRITE "${root}/${file}" "${text}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${root} -P "${CHECKER}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      message("FAIL ${name}: the checker refused a sound tree:\n${out}")
      set(failed 1)
    endif()
  else()
    string(FIND "${out}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      message("FAIL ${name}: want a failure naming \"${expected}\", got (${result}):\n${out}")
      set(failed 1)
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}/case")
if(failed)
  message(FATAL_ERROR "the layer checker let a broken edge through or refused a sound one")
endif()
list(LENGTH cases count)
message("the layer checker answered all ${count} cases rightly")
