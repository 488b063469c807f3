# The installed package of the component libraries: find_package(Vantor)
# with one imported target per component (Vantor::bitmaps, ...) and the
# vision plug-in as Vantor::kestrel, and the pkg-config file vantor.pc.
# Only a build of every component installs them; a build narrowed to a few
# folders would describe a package that is not there.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(VANTOR_PACKAGE_COMPONENTS platform platform_gui settings bitmaps io layers view mview)
set(VANTOR_PACKAGE_COMPLETE ON)
foreach(component IN LISTS VANTOR_PACKAGE_COMPONENTS)
  if(NOT TARGET vx_${component})
    set(VANTOR_PACKAGE_COMPLETE OFF)
  endif()
endforeach()

if(VANTOR_PACKAGE_COMPLETE)
  set(VANTOR_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vantor)
  # Where the program installs the plug-in; the package finds it there.
  set(VANTOR_PACKAGE_PLUGIN ${CMAKE_INSTALL_LIBDIR}/pattern-matching-demo/kestrel.dll)

  install(EXPORT VantorTargets NAMESPACE Vantor:: DESTINATION ${VANTOR_PACKAGE_DIR}
          COMPONENT vantor_development)
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VantorConfig.cmake.in
      ${CMAKE_BINARY_DIR}/package/VantorConfig.cmake
      INSTALL_DESTINATION ${VANTOR_PACKAGE_DIR}
      PATH_VARS VANTOR_PACKAGE_PLUGIN)
  # The libraries' interface changes with the major version, as their
  # file names do.
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/VantorConfigVersion.cmake
      COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/package/VantorConfig.cmake
                ${CMAKE_BINARY_DIR}/package/VantorConfigVersion.cmake
          DESTINATION ${VANTOR_PACKAGE_DIR} COMPONENT vantor_development)

  # pkg-config: the prefix is taken from where the file lies, so a staged or
  # moved tree describes itself.
  file(RELATIVE_PATH pc_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" pc_prefix "\${pcfiledir}/${pc_prefix}")
  get_property(folders GLOBAL PROPERTY VANTOR_COMPONENT_FOLDERS)
  set(pc_cflags "")
  foreach(folder IN LISTS folders)
    string(APPEND pc_cflags " -I\${includedir}/vantor/${folder}")
  endforeach()
  # Dependents first, as the linker wants them.
  set(pc_libs "")
  foreach(component IN LISTS VANTOR_PACKAGE_COMPONENTS)
    string(PREPEND pc_libs " -lvantor_${component}")
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/vantor.pc.in ${CMAKE_BINARY_DIR}/package/vantor.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/vantor.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT vantor_development)
endif()
