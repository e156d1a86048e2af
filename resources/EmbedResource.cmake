# orvane12_embed_resource(TYPE ID FILE)
# Compiles FILE into orvane12_resources as the custom resource TYPE/ID, found at run time
# with LoadCustomResource(TYPE, ID). The bytes go in through the assembler's .incbin, so a
# large file costs no compile time. The lookup table is written once every directory has
# added its resources (a deferred call at the end of the top directory). A FILE made by a
# custom command must be made in this (resources/) directory, where the library lives.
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
  set(source "${dir}/embedded/resource_${name}.cpp")
  string(REPLACE "\\" "\\\\\\\\" asm_file "${file}")
  string(REPLACE "\"" "\\\\\\\"" asm_file "${asm_file}")
  set(sym "orvane12_res_${name}")
  # A read-only section of its own, in the object format's spelling. ELF keeps a stack of
  # sections and hides the symbols; PE/COFF has neither, so the assembler goes back to
  # .text, where the compiler expects it, and the symbols stay plain (a program exports
  # nothing anyway).
  if(WIN32)
    set(open_section ".section .rdata$${sym},\\\"dr\\\"")
    set(close_section ".text")
    set(hide_begin "")
    set(hide_end "")
  else()
    set(open_section ".pushsection .rodata.${sym},\\\"a\\\",@progbits")
    set(close_section ".popsection")
    set(hide_begin "\n    \".hidden ${sym}_begin\\n\"")
    set(hide_end "\n    \".hidden ${sym}_end\\n\"")
  endif()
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

function(_orvane12_write_resource_table)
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
  if(WIN32)
    set(hidden_macro "#define HIDDEN")
  else()
    set(hidden_macro "#define HIDDEN __attribute__((visibility(\"hidden\")))")
  endif()
  get_target_property(dir orvane12_resources BINARY_DIR)
  set(table "${dir}/embedded/resource_table.cpp")
  file(CONFIGURE OUTPUT "${table}" CONTENT
"// Written by orvane12_embed_resource: every embedded resource.
#include \"resources/Resources.h\"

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
