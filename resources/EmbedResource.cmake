# orvane12_embed_resource(TYPE ID FILE)
# Compiles FILE into the programs as the custom resource TYPE/ID, found at run time with
# LoadCustomResource(TYPE, ID). On Linux the bytes go into orvane12_resources through the
# assembler's .incbin, so a large file costs no compile time, with a lookup table written
# once every directory has added its resources (a deferred call at the end of the top
# directory). On Windows they are the program file's own resources: one .rc, compiled
# once, whose object every program that links orvane12_resources takes (a static
# library's resources would never reach the program). A FILE made by a custom command must
# be made in this (resources/) directory, where the library lives.
function(orvane12_embed_resource type id file)
  get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  string(MAKE_C_IDENTIFIER "${type}_${id}" name)
  get_property(entries GLOBAL PROPERTY ORVANE12_RESOURCE_ENTRIES)
  if("${name}" IN_LIST entries)
    message(FATAL_ERROR "resource ${type} ${id} is embedded twice")
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVANE12_RESOURCE_ENTRIES "${name}")
  set_property(GLOBAL PROPERTY ORVANE12_RESOURCE_${name} "${type};${id}")

  get_target_property(dir orvane12_resources BINARY_DIR)
  if(WIN32)
    _orvane12_embed_win32_resource("${type}" "${id}" "${file}" "${dir}")
    return()
  endif()
  set(source "${dir}/embedded/resource_${name}.cpp")
  string(REPLACE "\\" "\\\\\\\\" asm_file "${file}")
  string(REPLACE "\"" "\\\\\\\"" asm_file "${asm_file}")
  set(sym "orvane12_res_${name}")
  # A read-only section of its own; the symbols stay hidden.
  set(open_section ".pushsection .rodata.${sym},\\\"a\\\",@progbits")
  set(close_section ".popsection")
  set(hide_begin "\n    \".hidden ${sym}_begin\\n\"")
  set(hide_end "\n    \".hidden ${sym}_end\\n\"")
  file(CONFIGURE OUTPUT "${source}" CONTENT
"// Written by orvane12_embed_resource: resource ${type} ${id}.
__asm__(
    \"${open_section}\\n\"
    \".balign 16\\n\"
    \".globl ${sym}_begin\\n\"${hide_begin}
    \"${sym}_begin:\\n\"
    \".incbin \\\"${asm_file}\\\"\\n\"
    \".globl ${sym}_end\\n\"${hide_end}
    \"${sym}_end:\\n\"
    \".byte 0\\n\"
    \"${close_section}\\n\");
")
  # The file is listed as a source too, so that a generating custom command runs first.
  target_sources(orvane12_resources PRIVATE "${source}" "${file}")
  set_source_files_properties("${source}" TARGET_DIRECTORY orvane12_resources
                              PROPERTIES OBJECT_DEPENDS "${file}")
endfunction()

function(_orvane12_embed_win32_resource type id file dir)
  set(rc "${dir}/embedded/resources.rc")
  if(NOT TARGET orvane12_resource_files)
    add_library(orvane12_resource_files OBJECT "${rc}")
    target_sources(orvane12_resources INTERFACE $<TARGET_OBJECTS:orvane12_resource_files>)
    add_dependencies(orvane12_resources orvane12_resource_files)
  endif()
  string(REPLACE "\\" "\\\\" rc_file "${file}")
  string(REPLACE "\"" "\"\"" rc_file "${rc_file}")
  set_property(GLOBAL APPEND_STRING PROPERTY ORVANE12_RESOURCE_RC "${id} ${type} \"${rc_file}\"\n")
  # Listed as a source too, so that a generating custom command runs first.
  target_sources(orvane12_resource_files PRIVATE "${file}")
  set_property(SOURCE "${rc}" TARGET_DIRECTORY orvane12_resource_files APPEND
               PROPERTY OBJECT_DEPENDS "${file}")
endfunction()

function(_orvane12_write_resource_table)
  get_target_property(dir orvane12_resources BINARY_DIR)
  if(WIN32)
    get_property(lines GLOBAL PROPERTY ORVANE12_RESOURCE_RC)
    file(CONFIGURE OUTPUT "${dir}/embedded/resources.rc" CONTENT
"// Written by orvane12_embed_resource: every custom resource of the programs.
${lines}")
    return()
  endif()
  get_property(entries GLOBAL PROPERTY ORVANE12_RESOURCE_ENTRIES)
  set(decls "")
  set(rows "")
  foreach(name IN LISTS entries)
    get_property(entry GLOBAL PROPERTY ORVANE12_RESOURCE_${name})
    list(GET entry 0 type)
    list(GET entry 1 id)
    set(sym "orvane12_res_${name}")
    string(APPEND decls "extern \"C\" HIDDEN const uint8_t ${sym}_begin[];\n")
    string(APPEND decls "extern \"C\" HIDDEN const uint8_t ${sym}_end[];\n")
    string(APPEND rows "    {\"${type}\", ${id}, ${sym}_begin, ${sym}_end},\n")
  endforeach()
  list(LENGTH entries count)
  set(hidden_macro "#define HIDDEN __attribute__((visibility(\"hidden\")))")
  set(table "${dir}/embedded/resource_table.cpp")
  file(CONFIGURE OUTPUT "${table}" CONTENT
"// Written by orvane12_embed_resource: every embedded resource.
#include \"resources/EmbeddedResources.h\"

${hidden_macro}
${decls}
namespace orvane {
namespace {
const EmbeddedResource RESOURCES[] = {
${rows}    {{}, 0, nullptr, nullptr},
};
}  // namespace

std::span<const EmbeddedResource> EmbeddedResources() { return {RESOURCES, ${count}}; }

}  // namespace orvane
")
  target_sources(orvane12_resources PRIVATE "${table}")
endfunction()
