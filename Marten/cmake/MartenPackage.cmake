# Installs marten as a CMake package: find_package(Marten 0.1) then link
# Marten::marten. Everything goes into the "Marten" install component, so
# `cmake --install BUILD --component Marten` installs the library alone even
# from a larger tree.
include(CMakePackageConfigHelpers)

set(MARTEN_CONFIG_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Marten)

install(TARGETS marten EXPORT MartenTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Marten)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Include/Marten
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Marten)
install(EXPORT MartenTargets NAMESPACE Marten::
    DESTINATION ${MARTEN_CONFIG_DESTINATION} FILE MartenTargets.cmake COMPONENT Marten)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/MartenConfig.cmake.in
    ${PROJECT_BINARY_DIR}/MartenConfig.cmake
    INSTALL_DESTINATION ${MARTEN_CONFIG_DESTINATION})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MartenConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/MartenConfig.cmake ${PROJECT_BINARY_DIR}/MartenConfigVersion.cmake
    DESTINATION ${MARTEN_CONFIG_DESTINATION} COMPONENT Marten)
