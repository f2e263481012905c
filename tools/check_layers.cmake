# Lists the include edges and the library link edges between the top-level
# folders (and the platform layers) and fails when one runs upward or when
# folders of one layer lean on each other in a circle.
#
#   cmake -P tools/check_layers.cmake            (from the repository root)
#   cmake -DROOT=/path/to/repo -P tools/check_layers.cmake
#
# An include names a file from the repository root ("engine/filter.h") or,
# for a file of the same folder, by its bare name; includes that name no file
# of the repository (system and library headers) are not edges. tests/,
# bench/, tools/ and app/ stand above everything and may include anything;
# nothing below includes them.
#
# Within a folder, some files stand above others of it (stands_above): those
# must not include them, so that no two files lean on each other in a circle
# there. And a folder names no class of a folder above it, not even by a
# forward declaration ("class PXRootViewController;"): a lower layer keeps no
# pointer to a type it cannot see.
#
# A link edge is a target_link_libraries() call in a folder's CMakeLists.txt
# naming a library that an add_library() of another folder makes; libraries
# made outside the repository (GTest::gtest, PkgConfig::...) are not edges.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  get_filename_component(ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

# Bottom up; folders on one line form one layer.
set(layers
  "platform/foundation"
  "platform/dispatch"
  "platform/gl platform/graphics"
  "platform/ui platform/capture platform/motion platform/audio platform/social platform/mail platform/photos platform/rating"
  "engine"
  "filters"
  "editor"
  "shell controls"
  "history share panels camera"
  "app tests bench tools")
set(unchecked app tests bench tools)

# "<file> above <file> <file>...": files named from the root without their
# ending (header and source alike); the files after "above" must not include
# the first.
set(stands_above
  # The point-step fusion hands the pass its names and the shader manager the
  # maker of its programs' text; the pass knows nothing of it.
  "engine/point_fusion above engine/filter_pass engine/render_target engine/shader_manager engine/uniform_names"
  "engine/filter_pass above engine/render_target engine/shader_manager engine/uniform_names"
  # The panel base makes a tool's fallback panel through a factory it is given.
  "shell/sliders_panel_view_controller above shell/panel_view_controller")
foreach(rule IN LISTS stands_above)
  string(REPLACE " " ";" words "${rule}")
  list(POP_FRONT words upper above)
  foreach(lower IN LISTS words)
    list(APPEND "must_not_include_${lower}" "${upper}")
  endforeach()
endforeach()

set(rank 0)
set(known)
foreach(layer IN LISTS layers)
  string(REPLACE " " ";" members "${layer}")
  foreach(member IN LISTS members)
    set("rank_${member}" ${rank})
    list(APPEND known ${member})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

# The layer folder of a path relative to the root: platform/<name> for the
# platform layers, else the first folder; "" for files at the root.
function(folder_of path out)
  if(path MATCHES "^platform/([^/]+)/")
    set(${out} "platform/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE "${ROOT}" LIST_DIRECTORIES false
  "${ROOT}/*.h" "${ROOT}/*.hpp" "${ROOT}/*.c" "${ROOT}/*.cc" "${ROOT}/*.cpp")
list(FILTER sources EXCLUDE REGEX "^(build[^/]*|\\.[^/]*)/")
list(SORT sources)

set(failures)
set(edges)
foreach(source IN LISTS sources)
  folder_of("${source}" from)
  if(from STREQUAL "")
    continue()
  endif()
  if(NOT DEFINED "rank_${from}")
    list(APPEND failures "${source}: folder ${from} is in no layer (add it to tools/check_layers.cmake)")
    continue()
  endif()
  get_filename_component(source_dir "${source}" DIRECTORY)
  file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" name "${line}")
    if(EXISTS "${ROOT}/${source_dir}/${name}" AND NOT IS_DIRECTORY "${ROOT}/${source_dir}/${name}")
      file(RELATIVE_PATH target "${ROOT}" "${ROOT}/${source_dir}/${name}")
    elseif(EXISTS "${ROOT}/${name}" AND NOT IS_DIRECTORY "${ROOT}/${name}")
      set(target "${name}")
    else()
      continue()
    endif()
    folder_of("${target}" to)
    string(REGEX REPLACE "\\.[^./]+$" "" source_module "${source}")
    string(REGEX REPLACE "\\.[^./]+$" "" target_module "${target}")
    if(DEFINED "must_not_include_${source_module}" AND target_module IN_LIST "must_not_include_${source_module}")
      list(APPEND failures "${source} includes ${target}: ${target_module} stands above ${source_module}")
    endif()
    if(to STREQUAL "" OR to STREQUAL from)
      continue()
    endif()
    set(edge "${from} -> ${to}")
    if(NOT DEFINED "count_${edge}")
      set("count_${edge}" 0)
      set("example_${edge}" "${source} includes ${target}")
      list(APPEND edges "${edge}")
    endif()
    math(EXPR "count_${edge}" "${count_${edge}} + 1")
    if(from IN_LIST unchecked)
      continue()
    endif()
    if(NOT DEFINED "rank_${to}")
      list(APPEND failures "${source} includes ${target}: folder ${to} is in no layer")
    elseif(rank_${to} GREATER rank_${from})
      list(APPEND failures "${source} includes ${target}: ${from} stands below ${to}")
    elseif(rank_${to} EQUAL rank_${from})
      # Folders of one layer may lean on each other, but not both ways round.
      list(APPEND "sideways_${from}" "${to}")
      list(APPEND sideways_from "${from}")
    endif()
  endforeach()
endforeach()

# Where each class is defined, then who declares one of a folder above it.
foreach(source IN LISTS sources)
  folder_of("${source}" from)
  if(from STREQUAL "" OR NOT DEFINED "rank_${from}")
    continue()
  endif()
  file(STRINGS "${ROOT}/${source}" definitions REGEX "^(class|struct) [A-Za-z_][A-Za-z0-9_]*( final)?[ \t]*(:|{|$)")
  foreach(line IN LISTS definitions)
    string(REGEX REPLACE "^(class|struct) ([A-Za-z_][A-Za-z0-9_]*).*$" "\\2" name "${line}")
    list(APPEND "defined_in_${name}" "${from}")
  endforeach()
endforeach()
foreach(source IN LISTS sources)
  folder_of("${source}" from)
  if(from STREQUAL "" OR from IN_LIST unchecked OR NOT DEFINED "rank_${from}")
    continue()
  endif()
  file(STRINGS "${ROOT}/${source}" declarations REGEX "^(class|struct) [A-Za-z_][A-Za-z0-9_]*;")
  foreach(line IN LISTS declarations)
    string(REGEX REPLACE "^(class|struct) ([A-Za-z_][A-Za-z0-9_]*);.*$" "\\2" name "${line}")
    if(NOT DEFINED "defined_in_${name}")
      continue()
    endif()
    set(above TRUE)
    foreach(folder IN LISTS "defined_in_${name}")
      if(NOT DEFINED "rank_${folder}" OR NOT rank_${folder} GREATER rank_${from})
        set(above FALSE)
      endif()
    endforeach()
    if(above)
      list(GET "defined_in_${name}" 0 owner)
      list(APPEND failures "${source} declares ${name}: ${from} stands below ${owner}")
    endif()
  endforeach()
endforeach()

# Which folder makes each of our libraries and executables.
file(GLOB_RECURSE cmake_files RELATIVE "${ROOT}" LIST_DIRECTORIES false "${ROOT}/*/CMakeLists.txt")
list(FILTER cmake_files EXCLUDE REGEX "^(build[^/]*|\\.[^/]*)/")
list(SORT cmake_files)
set(cmake_contents)
foreach(cmake_file IN LISTS cmake_files)
  file(READ "${ROOT}/${cmake_file}" content)
  # Comments out, so a name in one is no edge.
  string(REGEX REPLACE "#[^\n]*" "" content "${content}")
  string(REGEX MATCHALL "add_(library|executable)\\([ \t\n]*[A-Za-z0-9_.-]+" made "${content}")
  folder_of("${cmake_file}" maker)
  foreach(call IN LISTS made)
    string(REGEX REPLACE "^add_(library|executable)\\([ \t\n]*" "" target "${call}")
    set("folder_of_target_${target}" "${maker}")
  endforeach()
endforeach()

# target_link_libraries(<target> [PUBLIC|PRIVATE|INTERFACE] <libraries>...)
foreach(cmake_file IN LISTS cmake_files)
  folder_of("${cmake_file}" from)
  if(from STREQUAL "")
    continue()
  endif()
  file(READ "${ROOT}/${cmake_file}" content)
  string(REGEX REPLACE "#[^\n]*" "" content "${content}")
  string(REGEX MATCHALL "target_link_libraries\\([^)]*\\)" calls "${content}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "^target_link_libraries\\(|\\)$" "" arguments "${call}")
    string(REGEX REPLACE "[ \t\n]+" ";" arguments "${arguments}")
    list(FILTER arguments EXCLUDE REGEX "^$")
    list(POP_FRONT arguments linker)
    foreach(library IN LISTS arguments)
      if(library MATCHES "^(PUBLIC|PRIVATE|INTERFACE)$" OR NOT DEFINED "folder_of_target_${library}")
        continue()
      endif()
      set(to "${folder_of_target_${library}}")
      if(to STREQUAL from)
        continue()
      endif()
      set(edge "${from} -> ${to}")
      if(NOT DEFINED "links_${edge}")
        set("links_${edge}" "${linker} links ${library}")
        list(APPEND link_edges "${edge}")
      endif()
      if(from IN_LIST unchecked)
        continue()
      endif()
      if(NOT DEFINED "rank_${from}")
        list(APPEND failures "${cmake_file}: folder ${from} is in no layer (add it to tools/check_layers.cmake)")
      elseif(NOT DEFINED "rank_${to}")
        list(APPEND failures "${cmake_file}: ${linker} links ${library}: folder ${to} is in no layer")
      elseif(rank_${to} GREATER rank_${from})
        list(APPEND failures "${cmake_file}: ${linker} links ${library}: ${from} stands below ${to}")
      elseif(rank_${to} EQUAL rank_${from})
        list(APPEND "sideways_${from}" "${to}")
        list(APPEND sideways_from "${from}")
      endif()
    endforeach()
  endforeach()
endforeach()

# A circle among the folders of one layer: some folder reaches itself
# through sideways edges.
list(REMOVE_DUPLICATES sideways_from)
foreach(start IN LISTS sideways_from)
  set(seen)
  set(pending ${sideways_${start}})
  while(pending)
    list(POP_FRONT pending next)
    if(next STREQUAL start)
      list(APPEND failures "folders of one layer lean on each other in a circle through ${start}")
      break()
    endif()
    if(next IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${next})
    list(APPEND pending ${sideways_${next}})
  endwhile()
endforeach()

list(SORT edges)
message("Include edges between folders (count, first include):")
foreach(edge IN LISTS edges)
  message("  ${edge}  ${count_${edge}}  (${example_${edge}})")
endforeach()
list(SORT link_edges)
message("Link edges between folders (first link):")
foreach(edge IN LISTS link_edges)
  message("  ${edge}  (${links_${edge}})")
endforeach()
if(failures)
  list(REMOVE_DUPLICATES failures)
  foreach(failure IN LISTS failures)
    message("LAYERING: ${failure}")
  endforeach()
  message(FATAL_ERROR "layering broken")
endif()
message("No include or link runs upward.")
