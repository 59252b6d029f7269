# SPDX-License-Identifier: MIT
# Debian packages of the install components, built by `cpack -G DEB` in a
# build configured with CMAKE_INSTALL_PREFIX=/usr (tests/packages does this):
#   libnupeq4-2021   runtime: libnupeq4.so.2021 and libnupcore.so.2021 (the
#                    package is named after the SONAME, as Debian names
#                    shared-library packages)
#   libnupeq4-dev    development: header, .so links, CMake package, nupeq4.pc
#   python3-nupeq4   the Python module, in /usr/lib/python3/dist-packages
#   nupeq4-demo      the receiver demo and its man page
# Versions: the upstream version and a Debian revision, 2021.2.0-1.
set(NUPEQ4_DEB_RUNTIME "libnupeq4-${NUPEQ4_SOVERSION}")
set(NUPEQ4_DEB_VERSION "${PROJECT_VERSION}-1")
set(NUPEQ4_DEB_MAINTAINER "nupeq4 developers <nupeq4-dev@lists.example.org>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nupeq4)
set(CPACK_PACKAGE_VENDOR "The nupeq4 developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package has its own synopsis: the first line of its description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development python demo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NUPEQ4_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://nupeq4.example.org/")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${NUPEQ4_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "physical-layer CRCs and MMSE MIMO detectors (shared library)
nupeq4 offers the primitives of a cellular baseband receive chain with a
plain C interface: a 16-bit CRC and the CRC24A, CRC24B and CRC24C of the
cellular standards over bytes and bit fields, a CRC with any generator of
degree 8, 16, 24 or 32, and MMSE detectors for one or two layers on two or
four antennas on 16-bit fixed-point samples, for SSE2/SSSE3 cores.

This package holds the shared library and its processor-feature query.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libnupeq4-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${NUPEQ4_DEB_RUNTIME} (= ${NUPEQ4_DEB_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "physical-layer CRCs and MMSE MIMO detectors (development files)
nupeq4 offers CRCs and MMSE MIMO detectors for a cellular baseband receive
chain with a plain C interface.

This package holds the header nupeq4.h, the link to the library, the CMake
package (find_package(nupeq4)) and the pkg-config file nupeq4.pc.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-nupeq4)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module's compiled part makes it an architecture's package; dpkg-shlibdeps
# adds its libc dependency. It opens the library at import, by SONAME.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.9), ${NUPEQ4_DEB_RUNTIME} (>= ${NUPEQ4_DEB_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-numpy")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "physical-layer CRCs and MMSE MIMO detectors (Python 3 module)
nupeq4 offers CRCs and MMSE MIMO detectors for a cellular baseband receive
chain with a plain C interface.

This package holds the Python 3 module nupeq4: the detectors over numpy
arrays in their natural shapes, the CRCs over bytes and arrays, and one
function per export of the library.")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME nupeq4-demo)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION science)
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "${NUPEQ4_DEB_RUNTIME} (>= ${NUPEQ4_DEB_VERSION})")
# dpkg-shlibdeps of the demo finds the library in the runtime package's
# staging directory (it adds the libc and libstdc++ dependencies).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "../runtime/usr/${CMAKE_INSTALL_LIBDIR}")
set(CPACK_COMPONENT_DEMO_DESCRIPTION "receiver demo of the nupeq4 MIMO detectors and CRCs
nupeq4 offers CRCs and MMSE MIMO detectors for a cellular baseband receive
chain with a plain C interface.

This package holds nupeq4-demo, which simulates slots of QAM symbols over a
Rayleigh channel, detects them with the library and reports EVM, SINR, bit
errors and CRC pass rates.")

# The runtime package registers its libraries with the loader's cache by
# trigger. libnupeq4.so uses nothing of the C library (it imports only the
# core library's feature query), so it is deliberately not linked against it;
# the override says so to lintian.
file(WRITE ${PROJECT_BINARY_DIR}/package/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/debian/triggers)
file(WRITE ${PROJECT_BINARY_DIR}/package/debian/lintian-overrides
  "# Deliberate: the library calls nothing of the C library.\n"
  "${NUPEQ4_DEB_RUNTIME}: library-not-linked-against-libc [usr/${CMAKE_INSTALL_LIBDIR}/libnupeq4.so.${PROJECT_VERSION}]\n")
install(FILES ${PROJECT_BINARY_DIR}/package/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${NUPEQ4_DEB_RUNTIME}
  COMPONENT runtime EXCLUDE_FROM_ALL)

# Per package: /usr/share/doc/<package>/copyright and changelog.Debian.gz.
find_program(NUPEQ4_GZIP gzip)
foreach(component RUNTIME DEVELOPMENT PYTHON DEMO)
  string(TOLOWER ${component} comp)
  set(pkg ${CPACK_DEBIAN_${component}_PACKAGE_NAME})
  set(dir ${PROJECT_BINARY_DIR}/package/debian/${pkg})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${dir}/copyright COPYONLY)
  set(NUPEQ4_DEB_PACKAGE ${pkg})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${dir}/changelog.Debian @ONLY)
  if(NUPEQ4_GZIP)
    execute_process(COMMAND ${NUPEQ4_GZIP} -9nf ${dir}/changelog.Debian)
    install(FILES ${dir}/copyright ${dir}/changelog.Debian.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${pkg} COMPONENT ${comp} EXCLUDE_FROM_ALL)
  endif()
endforeach()

include(CPack)
