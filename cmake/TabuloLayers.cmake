# The library's layers as build targets.
#
# Every layer compiles against an include root of its own: a folder in the build tree that holds
# links to the source folders of that layer and of the layers below it, and nothing else. Library
# headers are included by their path from the checkout's root ("Source/Core/Values/RichString.h"),
# so an include of a higher layer's header names a path that the layer's root does not have, and
# the file does not compile. A link check per layer (tabulo_add_layer_checks) links the whole of
# each layer's archive with only the layers below it, so that a call into a higher layer fails to
# link even when no include names it.
include(GNUInstallDirs)

set(TABULO_LAYERS "" CACHE INTERNAL "")

# tabulo_include_root(<out var> <name> <folders...>): a folder in the build tree that holds links to
# the given folders of the checkout, at their paths from its root, for use as an include directory
# that reaches those folders and no others. Links to folders that do not exist yet are made all the
# same: the folder is seen as soon as its first file lands.
function(tabulo_include_root out name)
    set(root ${CMAKE_BINARY_DIR}/layers/${name})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    foreach(folder ${ARGN})
        get_filename_component(parent ${root}/${folder} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endforeach()
    set(${out} ${root} PARENT_SCOPE)
endfunction()

# The standard headers most of the library's files include: every layer precompiles them, with the
# headers of the layers below it that its files use most (PRECOMPILED). A layer's precompiled
# header compiles against the layer's own include root, so it can hold no header of a layer above;
# it holds none of the layer's own either, so that those are still reached through the includes
# their files write.
set(TABULO_LAYER_STD_HEADERS <algorithm> <array> <cmath> <cstdint> <cstring> <functional> <map> <memory>
    <optional> <span> <string> <string_view> <unordered_map> <utility> <vector>)
option(TABULO_PRECOMPILED_HEADERS "Compile the library and the tests with precompiled headers" ON)

# tabulo_add_layer(<target> FOLDERS <folders...> [BELOW <lower layer target>] [PRECOMPILED <headers...>])
# Folders are relative to the checkout's root; their .cpp files (searched recursively) are the
# layer's sources.
function(tabulo_add_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 L "" "BELOW" "FOLDERS;PRECOMPILED")
    set(folders ${L_FOLDERS})
    if(L_BELOW)
        get_property(below_folders GLOBAL PROPERTY TABULO_LAYER_FOLDERS_${L_BELOW})
        list(PREPEND folders ${below_folders})
    endif()
    set_property(GLOBAL PROPERTY TABULO_LAYER_FOLDERS_${target} ${folders})
    set_property(GLOBAL PROPERTY TABULO_LAYER_OWN_FOLDERS_${target} ${L_FOLDERS})

    tabulo_include_root(root ${target} ${folders})

    set(sources "")
    foreach(folder ${L_FOLDERS})
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
        list(APPEND sources ${found})
    endforeach()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC
        $<BUILD_INTERFACE:${root}>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/tabulo/internal>)
    if(L_BELOW)
        target_link_libraries(${target} PUBLIC ${L_BELOW})
    endif()
    if(TABULO_PRECOMPILED_HEADERS)
        target_precompile_headers(${target} PRIVATE ${TABULO_LAYER_STD_HEADERS} ${L_PRECOMPILED})
    endif()
    set_property(GLOBAL APPEND PROPERTY TABULO_LAYER_TARGETS ${target})
    add_library(Tabulo::${target} ALIAS ${target})
endfunction()

# One small program per layer that links every object of the layer's archive, whether or not
# anything calls it, with only the layers below it: the build fails on a layer that needs one
# above it.
function(tabulo_add_layer_checks)
    get_property(layers GLOBAL PROPERTY TABULO_LAYER_TARGETS)
    set(main ${CMAKE_BINARY_DIR}/layers/layer_check_main.cpp)
    file(WRITE ${main} "int main() { return 0; }\n")
    foreach(layer ${layers})
        add_executable(${layer}_link_check ${main})
        target_link_libraries(${layer}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${layer}>")
    endforeach()
endfunction()
