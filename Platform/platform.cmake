# Platform pieces that need more than the source glob: resources compiled into the library.

# tabulo_embed_resources(<target> <mode> <files...>): compiles the files into the target as named
# resources (see Platform/Resources/Resources.h). mode is "library" for the tabulo library's own
# table, "registrar" for an executable that brings resources of its own (tests).
function(tabulo_embed_resources target mode)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
    set(list ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.txt)
    file(CONFIGURE OUTPUT ${list} CONTENT "${ARGN}" @ONLY)
    add_custom_command(
        OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} -DMODE=${mode} -DFILE_LIST=${list}
                -P ${CMAKE_SOURCE_DIR}/Platform/Resources/EmbedResources.cmake
        DEPENDS ${ARGN} ${list} ${CMAKE_SOURCE_DIR}/Platform/Resources/EmbedResources.cmake
        COMMENT "Embedding resources into ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${out})
endfunction()

file(GLOB TABULO_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Platform/Resources/data/*)
list(FILTER TABULO_RESOURCE_FILES EXCLUDE REGEX "/(README[^/]*|\\.[^/]*)$")
tabulo_embed_resources(tabulo_base library ${TABULO_RESOURCE_FILES})
