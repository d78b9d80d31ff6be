# Writes a C++ source that holds files as byte arrays, for resources compiled into a target.
# Called as: cmake -DOUTPUT=<file.cpp> -DMODE=<library|registrar> -DFILE_LIST=<file> -P EmbedResources.cmake
# where FILE_LIST holds the files as a CMake list.
#   library:   defines the library's own resource table (referenced by Resources.cpp)
#   registrar: adds the files to the registry at start-up (for executables that carry their own)
cmake_minimum_required(VERSION 3.25)

file(READ "${FILE_LIST}" FILES)
string(STRIP "${FILES}" FILES)

set(entries "")
set(arrays "")
set(index 0)
foreach(f IN LISTS FILES)
    if(f STREQUAL "")
        continue()
    endif()
    get_filename_component(name "${f}" NAME)
    # "EmptyThemes.zip" is the resource EMPTYTHEMES_ZIP.
    string(REPLACE "." "_" name "${name}")
    string(TOUPPER "${name}" name)
    file(READ "${f}" hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
    string(APPEND arrays "alignas(16) const unsigned char Resource${index}[${size} + 1] = {\n${bytes}0};\n")
    string(APPEND entries "    {u\"${name}\", Resource${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated at build time from resource files; do not edit.\n#include \"Platform/Resources/Resources.h\"\n\nnamespace {\n${arrays}")
if(MODE STREQUAL "library")
    string(APPEND text "} // namespace\n\nnamespace tabulo::detail {\n")
    string(APPEND text "extern const TEmbeddedResource LibraryResources[];\nconst TEmbeddedResource LibraryResources[] = {\n${entries}    {nullptr, nullptr, 0}};\n")
    string(APPEND text "} // namespace tabulo::detail\n")
else()
    string(APPEND text "const tabulo::TEmbeddedResource Resources[] = {\n${entries}    {nullptr, nullptr, 0}};\n")
    string(APPEND text "const tabulo::TEmbeddedResourceRegistrar Registrar(Resources);\n} // namespace\n")
endif()

# Rewrite only on change, so that an unchanged set does not rebuild.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
    if(old STREQUAL text)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
