# `cmake --install` puts the archive library, its public header and a CMake
# package in place, so that another project can
#   find_package(tl2 CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE tl2::archive)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TL2_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tl2)

install(TARGETS tl2_archive tl2_platform EXPORT tl2Targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES archive/include/tl2/archive.h archive/include/tl2/held.h archive/include/tl2/merge.h
              archive/include/tl2/flush_to_disk.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tl2)
install(EXPORT tl2Targets NAMESPACE tl2:: DESTINATION ${TL2_CMAKE_DIR})

configure_package_config_file(cmake/tl2Config.cmake.in ${CMAKE_BINARY_DIR}/tl2Config.cmake
                              INSTALL_DESTINATION ${TL2_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tl2ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tl2Config.cmake ${CMAKE_BINARY_DIR}/tl2ConfigVersion.cmake
        DESTINATION ${TL2_CMAKE_DIR})
