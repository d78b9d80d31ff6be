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

file(GLOB TABULO_RESOURCE_FILES LIST_DIRECTORIES false CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Platform/Resources/data/*)
list(FILTER TABULO_RESOURCE_FILES EXCLUDE REGEX "/(README[^/]*|\\.[^/]*)$")
tabulo_embed_resources(tabulo_base library ${TABULO_RESOURCE_FILES})

# The engine that inflates zip entries (Platform/Compression/RawInflate): ISA-L, or zlib where
# ISA-L is not wanted. zlib is linked either way, for the streams that carry a zlib wrapper.
set(TABULO_INFLATE isal CACHE STRING "Engine that inflates zip entries: isal or zlib")
set_property(CACHE TABULO_INFLATE PROPERTY STRINGS isal zlib)
if(TABULO_INFLATE STREQUAL "isal")
    pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
    target_link_libraries(tabulo_base PUBLIC PkgConfig::ISAL)
    target_compile_definitions(tabulo_base PRIVATE TABULO_INFLATE_ISAL=1)
elseif(NOT TABULO_INFLATE STREQUAL "zlib")
    message(FATAL_ERROR "TABULO_INFLATE must be isal or zlib, not '${TABULO_INFLATE}'")
endif()
