# vantor_component(<name> [FOLDER <dir>] SOURCES <files...> [PRIVATE_HEADERS <names...>])
# One component library of the calling folder (or of its sub-folder <dir>): the target vx_<name> (also
# Vantor::<name>, the name a package user links), the versioned shared library
# libvantor_<name>.so.<major>, installed with the folder's headers under
# include/vantor/<folder>/ and exported to the CMake package. The folder is
# the library's include directory in the build tree and once installed, so a
# header is included by the same name in both. PRIVATE_HEADERS are headers
# only the folder's own sources include (they need what the library keeps to
# itself, such as libjpeg or Qt); they are not installed.
include(GNUInstallDirs)

function(vantor_component name)
  cmake_parse_arguments(C "" "FOLDER" "SOURCES;PRIVATE_HEADERS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(C_FOLDER)
    set(dir ${dir}/${C_FOLDER})
  endif()
  set(target vx_${name})
  add_library(${target} SHARED ${C_SOURCES})
  add_library(Vantor::${name} ALIAS ${target})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir})
  target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${dir}>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vantor/${folder}>)
  # The headers are C++20: a program using them is built so too.
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES
      OUTPUT_NAME vantor_${name}
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
      EXPORT_NAME ${name}
      LIBRARY_OUTPUT_DIRECTORY ${VANTOR_LIB_DIR}
      # Installed, the libraries find each other in their own folder.
      INSTALL_RPATH "$ORIGIN")
  # Every library names the libraries it needs, so that linking one
  # component alone works. The sanitizer runtimes are only linked into
  # programs, so those builds leave the check out.
  if(NOT VANTOR_SANITIZE AND NOT VANTOR_TSAN AND NOT VANTOR_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(GLOBAL APPEND PROPERTY VANTOR_COMPONENTS ${name})
  set_property(GLOBAL APPEND PROPERTY VANTOR_COMPONENT_FOLDERS ${folder})

  install(TARGETS ${target} EXPORT VantorTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT vantor_runtime
          NAMELINK_COMPONENT vantor_development)
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  foreach(private IN LISTS C_PRIVATE_HEADERS)
    if(NOT EXISTS ${dir}/${private})
      message(FATAL_ERROR "vantor_component(${name}): no private header ${private}")
    endif()
    list(REMOVE_ITEM headers ${dir}/${private})
  endforeach()
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantor/${folder}
          COMPONENT vantor_development)
endfunction()
