# SPDX-License-Identifier: MIT
# What `cmake --install` puts into a prefix, by component:
#   runtime      libnupeq4.so.2021* and libnupcore.so.2021*
#   development  nupeq4.h, the .so links, the CMake package, nupeq4.pc
#   python       the Python module, for the interpreter found at configure time
#   demo         nupeq4-demo and its man page (examples/CMakeLists.txt)
# Every file refers to the others by relative paths, so a prefix can be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The installed library finds libnupcore beside itself, so a program that
# links only nupeq4 runs from any prefix; the system's library directories
# need no search path.
list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" system_libdir)
if(system_libdir EQUAL -1)
  set_target_properties(nupeq4 PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
install(TARGETS nupeq4 nupcore EXPORT nupeq4Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/nupeq4.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# CMake package.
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

# pkg-config file: the prefix is found from the file's own place.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "nupeq4.pc needs CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
file(RELATIVE_PATH NUPEQ4_PC_PREFIX_FROM_PCDIR "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(${CMAKE_CURRENT_LIST_DIR}/nupeq4.pc.in ${PROJECT_BINARY_DIR}/package/nupeq4.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/nupeq4.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# License and change log (the Debian packages carry their own copies).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)

# The Python module. Its directory is asked, at install time, of the
# interpreter found at configure time, for the prefix actually installed to
# (so `--prefix` and packaging prefixes get the right one): a directory of
# that interpreter's sys.path under the prefix, else its site-packages
# scheme. NUPEQ4_PYTHON_INSTALL_DIR, relative to the prefix, overrides it.
include(${CMAKE_CURRENT_LIST_DIR}/nupeq4_python.cmake)
set(NUPEQ4_PYTHON_INSTALL_DIR "" CACHE STRING
  "Where the Python module nupeq4 is installed, relative to the prefix (empty: ask the interpreter)")
# The library's place is filled in at install time.
set(NUPEQ4_PY_LIBRARY "@NUPEQ4_PY_LIBRARY@")
set(NUPEQ4_PY_LIBRARY_ORIGIN "@NUPEQ4_PY_LIBRARY_ORIGIN@")
configure_file(${PROJECT_SOURCE_DIR}/python/nupeq4/_config.py.in
  ${PROJECT_BINARY_DIR}/package/python/_config.py.in @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/python/METADATA.in ${PROJECT_BINARY_DIR}/package/python/METADATA @ONLY)
if(NOT NUPEQ4_PYTHON OR NOT TARGET nupeq4_python)
  message(STATUS "No python3 with its C headers: the Python module is not installed")
  return()
endif()
install(CODE "
  set(pydir \"${NUPEQ4_PYTHON_INSTALL_DIR}\")
  if(NOT pydir)
    execute_process(COMMAND \"${NUPEQ4_PYTHON}\" \"${CMAKE_CURRENT_LIST_DIR}/python_install_dir.py\" \"\${CMAKE_INSTALL_PREFIX}\"
                    OUTPUT_VARIABLE pydir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT pydir)
      message(FATAL_ERROR \"${NUPEQ4_PYTHON} could not name its module directory under \${CMAKE_INSTALL_PREFIX}\")
    endif()
  endif()
  file(RELATIVE_PATH NUPEQ4_PY_LIBRARY \"/p/\${pydir}/nupeq4\" \"/p/${CMAKE_INSTALL_LIBDIR}/${NUPEQ4_SONAME}\")
  set(NUPEQ4_PY_LIBRARY_ORIGIN \"the library of this installation\")
  configure_file(\"${PROJECT_BINARY_DIR}/package/python/_config.py.in\" \"${PROJECT_BINARY_DIR}/package/python/_config.py\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${pydir}/nupeq4\" TYPE FILE
       FILES \"${PROJECT_SOURCE_DIR}/python/nupeq4/__init__.py\" \"${PROJECT_SOURCE_DIR}/python/nupeq4/__init__.pyi\"
             \"${PROJECT_SOURCE_DIR}/python/nupeq4/__main__.py\" \"${PROJECT_SOURCE_DIR}/python/nupeq4/py.typed\"
             \"${PROJECT_BINARY_DIR}/package/python/_config.py\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${pydir}/nupeq4\" TYPE FILE
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES \"$<TARGET_FILE:nupeq4_python>\")
  if(CMAKE_INSTALL_DO_STRIP AND EXISTS \"${CMAKE_STRIP}\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${pydir}/nupeq4/$<TARGET_FILE_NAME:nupeq4_python>\")
  endif()
  # Its metadata, for importlib.metadata and pip.
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${pydir}/nupeq4-${NUPEQ4_PACKAGE_VERSION}.dist-info\" TYPE FILE
       FILES \"${PROJECT_BINARY_DIR}/package/python/METADATA\" \"${PROJECT_SOURCE_DIR}/python/top_level.txt\")
  message(STATUS \"Python module: \${CMAKE_INSTALL_PREFIX}/\${pydir}/nupeq4\")
" COMPONENT python)
