# cmake --install puts the library where another CMake project finds it:
#   find_package(Tabulo) ... target_link_libraries(app PRIVATE Tabulo::tabulo)
# The public headers go to include/tabulo; the library's own headers, which they include, go below
# include/tabulo/internal with their paths from the checkout's root.
include(CMakePackageConfigHelpers)

get_property(tabulo_layers GLOBAL PROPERTY TABULO_LAYER_TARGETS)
install(TARGETS ${tabulo_layers} EXPORT TabuloTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/tabulo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
get_property(tabulo_folders GLOBAL PROPERTY TABULO_LAYER_FOLDERS_tabulo)
foreach(folder ${tabulo_folders})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
        get_filename_component(parent ${folder} DIRECTORY)
        install(DIRECTORY ${CMAKE_SOURCE_DIR}/${folder}
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tabulo/internal/${parent}
            FILES_MATCHING PATTERN "*.h" PATTERN "*.inc")
    endif()
endforeach()

set(TABULO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tabulo)
install(EXPORT TabuloTargets NAMESPACE Tabulo:: DESTINATION ${TABULO_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TabuloConfig.cmake.in
    ${CMAKE_BINARY_DIR}/TabuloConfig.cmake INSTALL_DESTINATION ${TABULO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TabuloConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TabuloConfig.cmake ${CMAKE_BINARY_DIR}/TabuloConfigVersion.cmake
    DESTINATION ${TABULO_CMAKE_DIR})
