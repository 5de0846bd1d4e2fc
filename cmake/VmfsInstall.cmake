# Installation, the CMake package VmfsItemProvider, the pkg-config file and
# the Debian package. Included by the top-level CMakeLists.txt after every
# target exists. The installed tree:
#   lib/libvmfs_item_provider.so          the module (its translations inside)
#   lib/libvmfs_host.so                   the reference host library
#   lib/vmfs-item-provider/*.a            the code of the shared types
#                                         (Common::Error, GUIDs) a host links
#   lib/cmake/VmfsItemProvider/           the CMake package
#   lib/pkgconfig/vmfs-item-provider.pc
#   include/vmfs-item-provider/           include/ and host/*.h
#   bin/                                  the tools
#   share/vmfs-item-provider/resources/   the resource folder, for overrides
#   share/vmfs-browse/web/                the page of vmfs-browse serve
# Everything is found relative to the prefix, so a tree installed with
# `cmake --install <build> --prefix <anywhere>` works where it lands.

include(CMakePackageConfigHelpers)

set(VMFS_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vmfs-item-provider)
set(VMFS_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/VmfsItemProvider)
set(VMFS_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/vmfs-item-provider)

set(installed_targets vmfs_host)
if(TARGET vmfs_item_provider)
  list(APPEND installed_targets vmfs_item_provider)
  # Loaded by path and needing nothing of ours, the module has no RUNPATH.
  set_target_properties(vmfs_item_provider PROPERTIES EXPORT_NAME module INSTALL_RPATH "")
endif()
# VmfsItemProvider::host, what hosts link, is the runtime followed by this
# library (the config file puts them together).
set_target_properties(vmfs_host PROPERTIES EXPORT_NAME host_library)
install(TARGETS ${installed_targets} EXPORT VmfsItemProviderTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)

foreach(tool vmfs-browse vmfs-addons)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endif()
endforeach()
if(EXISTS ${PROJECT_SOURCE_DIR}/tools/vmfs-browse/web)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/vmfs-browse/web/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/vmfs-browse/web COMPONENT runtime)
endif()

# The out-of-line code of the types the headers share (Common::Error and
# the like): every host links its own copy, as the project's tools do.
set(VMFS_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vmfs-item-provider)
install(FILES $<TARGET_FILE:vmfs_runtime> $<TARGET_FILE:vmfs_messages>
        DESTINATION ${VMFS_INSTALL_PRIVATE_LIBDIR} COMPONENT development)

# The resource folder: not needed (the module carries the same files), but
# a starting point for a folder that overrides them.
install(DIRECTORY ${VMFS_RESOURCE_DIR}/ DESTINATION ${VMFS_INSTALL_DATADIR}/resources
        COMPONENT runtime)

# The headers a host needs to load and drive the module.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${VMFS_INSTALL_INCLUDEDIR}
        COMPONENT development FILES_MATCHING PATTERN "*.h")
file(GLOB host_headers ${PROJECT_SOURCE_DIR}/host/*.h)
install(FILES ${host_headers} DESTINATION ${VMFS_INSTALL_INCLUDEDIR}/host COMPONENT development)

# find_package(VmfsItemProvider CONFIG): VmfsItemProvider::host and
# VmfsItemProvider::module (VmfsItemProviderConfig.cmake.in).
install(EXPORT VmfsItemProviderTargets NAMESPACE VmfsItemProvider::
        DESTINATION ${VMFS_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/VmfsItemProviderConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/VmfsItemProviderConfig.cmake
  INSTALL_DESTINATION ${VMFS_INSTALL_CMAKEDIR}
  PATH_VARS VMFS_INSTALL_DATADIR VMFS_INSTALL_PRIVATE_LIBDIR)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/package/VmfsItemProviderConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/VmfsItemProviderConfig.cmake
              ${PROJECT_BINARY_DIR}/package/VmfsItemProviderConfigVersion.cmake
        DESTINATION ${VMFS_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config: paths relative to the file itself, like the CMake package.
file(RELATIVE_PATH VMFS_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vmfs-item-provider.pc.in
               ${PROJECT_BINARY_DIR}/package/vmfs-item-provider.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/vmfs-item-provider.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# cpack -G DEB: one package with everything above.
set(CPACK_PACKAGE_NAME vmfs-item-provider)
set(CPACK_PACKAGE_VENDOR "vmfs-item-provider developers")
set(CPACK_PACKAGE_CONTACT "vmfs-item-provider developers <vmfs-item-provider@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "VMFS item provider module for backup agents, with its reference host")
set(CPACK_PACKAGE_DESCRIPTION
    "libvmfs_item_provider.so presents the folders and files of VMFS datastores as items a backup agent can browse and pick for protection; it carries its translations inside. Also the reference host library libvmfs_host.so with its headers, CMake package and pkg-config file, and the vmfs-browse and vmfs-addons tools.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debug information stays in the build tree; strip keeps the .zip section.
set(CPACK_STRIP_FILES ON)
# Building a host against the package: the shared types' code needs ICU's
# development files (the CMake package and the pkg-config file ask for them).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libicu-dev, pkg-config")
set(CPACK_GENERATOR DEB)
include(CPack)
