# SPDX-License-Identifier: MIT
# Package files installed with the library: the CMake package (targets,
# config and version files), the pkg-config file and the Python module.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NUPEQ4_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/nupeq4)

install(EXPORT nupeq4Targets NAMESPACE nupeq4:: DESTINATION ${NUPEQ4_CMAKE_INSTALL_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/nupeq4Config.cmake.in
  ${PROJECT_BINARY_DIR}/package/nupeq4Config.cmake
  INSTALL_DESTINATION ${NUPEQ4_CMAKE_INSTALL_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
# 2021.x releases are interchangeable; a new year number may break callers.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/nupeq4ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/nupeq4Config.cmake
              ${PROJECT_BINARY_DIR}/package/nupeq4ConfigVersion.cmake
  DESTINATION ${NUPEQ4_CMAKE_INSTALL_DIR} COMPONENT development)

# nupeq4.pc carries absolute paths of the prefix actually installed to
# (cmake --install --prefix P), so it is written when installing.
install(CODE "
  set(NUPEQ4_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(NUPEQ4_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(NUPEQ4_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  foreach(var NUPEQ4_PC_LIBDIR NUPEQ4_PC_INCLUDEDIR)
    if(NOT IS_ABSOLUTE \"\${\${var}}\")
      set(\${var} \"\\\${prefix}/\${\${var}}\")
    endif()
  endforeach()
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/nupeq4.pc.in\" \"${PROJECT_BINARY_DIR}/package/nupeq4.pc\" @ONLY)
" COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/package/nupeq4.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The Python module, with a note of where the library lies relative to it so
# that an installed module needs no environment variable.
set(NUPEQ4_PYTHON_INSTALL_DIR "lib/python3/dist-packages"
  CACHE STRING "Where the Python module nupeq4 is installed (relative to the prefix)")
if(IS_ABSOLUTE "${NUPEQ4_PYTHON_INSTALL_DIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  # Only a relative layout can be described relative to the module.
  set(NUPEQ4_PY_LIBRARY "${CMAKE_INSTALL_FULL_LIBDIR}/libnupeq4.so.${PROJECT_VERSION_MAJOR}")
else()
  file(RELATIVE_PATH NUPEQ4_PY_LIBRARY "/p/${NUPEQ4_PYTHON_INSTALL_DIR}/nupeq4"
       "/p/${CMAKE_INSTALL_LIBDIR}/libnupeq4.so.${PROJECT_VERSION_MAJOR}")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/package/_installed.py
  "# Written by the installation: the library relative to this directory.\nLIBRARY = \"${NUPEQ4_PY_LIBRARY}\"\n")
install(FILES ${PROJECT_SOURCE_DIR}/python/nupeq4/__init__.py ${PROJECT_BINARY_DIR}/package/_installed.py
  DESTINATION ${NUPEQ4_PYTHON_INSTALL_DIR}/nupeq4 COMPONENT python)
