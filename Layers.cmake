# orvane12_layer(TARGET FOLDER...)
# Makes FOLDERs (paths below the source root, such as "protocol" or "app/core") the only
# part of the source tree that TARGET adds to its users' include path: a view in the build
# tree with a link to each. A library that links others sees their views too, so a layer
# sees its own folders and those of the layers it links, and no other.
function(orvane12_layer target)
  set(view "${PROJECT_BINARY_DIR}/layers/${target}")
  # A folder the library no longer owns (moved to a library of its own) leaves the view of
  # an existing build tree too. Only links are removed, never what they point to.
  if(IS_DIRECTORY "${view}")
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${view}/*")
    foreach(entry IN LISTS entries)
      file(RELATIVE_PATH folder "${view}" "${entry}")
      if(IS_SYMLINK "${entry}" AND NOT folder IN_LIST ARGN)
        file(REMOVE "${entry}")
      endif()
    endforeach()
  endif()
  foreach(folder IN LISTS ARGN)
    set(link "${view}/${folder}")
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT IS_SYMLINK "${link}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${link}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC "${view}")
endfunction()
