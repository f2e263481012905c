# Feeds tools/check_alone.cmake small build trees, each with a batch of two files that compiles, and checks that
# it passes those whose files compile alone too and names the file that compiles only in its batch.
#
#   cmake -DCHECKER=tools/check_alone.cmake -DCOMPILER=c++ -DWORK=<scratch folder> -P tests/tools/check_alone_test.cmake

cmake_minimum_required(VERSION 3.25)

# A repository whose batch is first.cpp then second.cpp, and a build tree that compiles it so: the batch's
# command includes gauge.h before every file, as the build's precompiled headers do with the test framework.
# Beside it a sound batch of another folder, compiled with the same options but another value of a macro (as
# each suite folder has its own golden folder) and a quoted one alike: one precompiled standard library must serve
# both.
function(write_tree root first second header)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/src/widget.h" "#pragma once\nstruct Widget {\n  int size = 0;\n};\n")
  file(WRITE "${root}/src/label.h" "${header}")
  file(WRITE "${root}/src/first.cpp" "${first}")
  file(WRITE "${root}/src/second.cpp" "${second}")
  file(WRITE "${root}/src/gauge.h" "#pragma once\nstruct Gauge {\n  int level = 0;\n};\n")
  file(WRITE "${root}/other/third.cpp" "#include <string>\nstd::string third() { return PLACE; }\n")
  file(WRITE "${root}/other/fourth.cpp" "#include <string>\nstd::string fourth() { return PLACE; }\n")
  file(WRITE "${root}/build/pch/cmake_pch.hxx" "#include \"src/gauge.h\"\n")
  set(entries "")
  foreach(batch 0 1)
    if(batch EQUAL 0)
      set(files "${root}/src/first.cpp" "${root}/src/second.cpp")
      set(place "src")
    else()
      set(files "${root}/other/third.cpp" "${root}/other/fourth.cpp")
      set(place "other")
    endif()
    set(unity "${root}/build/Unity/unity_${batch}_cxx.cxx")
    file(WRITE "${unity}" "/* batch */\n\n")
    foreach(file IN LISTS files)
      file(APPEND "${unity}" "#include \"${file}\"\n\n")
    endforeach()
    set(command "${COMPILER} -DPLACE=\\\\\\\"${place}\\\\\\\" -DKIND=\\\\\\\"unit\\\\\\\" -I${root} -std=c++20 -Wall -Werror")
    string(APPEND command " -include ${root}/build/pch/cmake_pch.hxx -o unity_${batch}.o -c ${unity}")
    if(batch EQUAL 1)
      string(APPEND entries ",\n")
    endif()
    string(APPEND entries "{\n  \"directory\": \"${root}/build\",\n  \"command\": \"${command}\",\n"
      "  \"file\": \"${unity}\",\n  \"output\": \"unity_${batch}.o\"\n}")
  endforeach()
  file(WRITE "${root}/build/compile_commands.json" "[\n${entries}\n]\n")
endfunction()

set(sound_first "#include \"src/widget.h\"\nint first() { Widget w{semicolon} return w.size{semicolon} }\n")
set(sound_second "#include \"src/widget.h\"\nint second() { Widget w{semicolon} return w.size + 1{semicolon} }\n")
set(sound_header "#pragma once\n#include <string>\nstruct Label {\n  std::string text{semicolon}\n}{semicolon}\n")

# name | first.cpp | second.cpp | src/label.h | what the failure must name ("" : passes);
# "{semicolon}" stands for ";", which would split the list.
set(cases
  "sound batch|${sound_first}|${sound_second}|${sound_header}| "
  "a type from a batch-mate's include|${sound_first}|int second() { Widget w{semicolon} return w.size{semicolon} }\n|${sound_header}|src/second.cpp"
  "a batch-mate's file-local function|static int helper() { return 1{semicolon} }\nint first() { return helper(){semicolon} }\n|int second() { return helper(){semicolon} }\n|${sound_header}|src/second.cpp"
  "a batch-mate's using-directive|#include <string>\nusing namespace std{semicolon}\nint first() { return 0{semicolon} }\n|#include <string>\nint second() { string s{semicolon} return int(s.size()){semicolon} }\n|${sound_header}|src/second.cpp"
  "a header from the build's precompiled one, which every file has|${sound_first}|int second() { Gauge g{semicolon} return g.level{semicolon} }\n|${sound_header}| "
  "a header that leans on its includer's includes|#include \"src/widget.h\"\n#include \"src/label.h\"\nint first() { return 0{semicolon} }\n|${sound_second}|#pragma once\n#include <string>\nstruct Label {\n  std::string text{semicolon}\n  Widget icon{semicolon}\n}{semicolon}\n|src/label.h")

set(failed 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 first)
  list(GET fields 2 second)
  list(GET fields 3 header)
  list(GET fields 4 expected)
  string(STRIP "${expected}" expected)
  foreach(text first second header)
    string(REPLACE "\\n" "\n" ${text} "${${text}}")
    string(REPLACE "{semicolon}" ";" ${text} "${${text}}")
  endforeach()
  set(root "${WORK}/case")
  write_tree("${root}" "${first}" "${second}" "${header}")
  # The batch itself compiles, as it did in the build.
  execute_process(COMMAND ${COMPILER} -DPLACE="src" -I${root} -std=c++20 -fsyntax-only
    -include ${root}/build/pch/cmake_pch.hxx ${root}/build/Unity/unity_0_cxx.cxx
    RESULT_VARIABLE batch_result ERROR_VARIABLE batch_out)
  if(NOT batch_result EQUAL 0)
    message("FAIL ${name}: the batch does not compile, so the case proves nothing:\n${batch_out}")
    set(failed 1)
    continue()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${root} -DBUILD=${root}/build -DJOBS=2 -P "${CHECKER}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      message("FAIL ${name}: the checker refused files that compile alone:\n${out}")
      set(failed 1)
    endif()
  else()
    string(REGEX MATCHALL "FAILED: [^\n]*" failures "${out}")
    string(FIND "${failures}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      message("FAIL ${name}: want a failure naming \"${expected}\", got (${result}):\n${out}")
      set(failed 1)
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}/case")
if(failed)
  message(FATAL_ERROR "the alone checker let a file that compiles only in its batch through, or refused a sound one")
endif()
list(LENGTH cases count)
message("the alone checker answered all ${count} cases rightly")
