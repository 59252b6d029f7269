# SPDX-License-Identifier: MIT
# Debian packages of the install components, built by `cpack -G DEB` in a
# build configured with CMAKE_INSTALL_PREFIX=/usr (tests/packages does this):
#   libnupeq4-2021   runtime: libnupeq4.so.2021 and libnupcore.so.2021 (the
#                    package is named after the SONAME, as Debian names
#                    shared-library packages), with their symbols file
#   libnupeq4-dev    development: header, .so links, CMake package, nupeq4.pc,
#                    the documentation and the demo's sources as an example
#   python3-nupeq4   the Python module, in /usr/lib/python3/dist-packages
#   nupeq4-demo      the receiver demo and its man page
# Every package carries copyright, the upstream change log (changelog.gz)
# and a Debian change log with one entry per section of CHANGELOG.md.
# Versions: NUPEQ4_PACKAGE_VERSION (CMakeLists.txt) and a Debian revision.
set(NUPEQ4_DEB_RUNTIME "libnupeq4-${NUPEQ4_SOVERSION}")
set(NUPEQ4_DEB_REVISION 1)
set(NUPEQ4_DEB_VERSION "${NUPEQ4_PACKAGE_VERSION}-${NUPEQ4_DEB_REVISION}")
set(NUPEQ4_DEB_DIR ${PROJECT_BINARY_DIR}/package/debian)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nupeq4)
set(CPACK_PACKAGE_VENDOR "The nupeq4 developers")
set(CPACK_PACKAGE_VERSION ${NUPEQ4_PACKAGE_VERSION})
# Each package has its own synopsis: the first line of its description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development python demo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NUPEQ4_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NUPEQ4_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NUPEQ4_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The runtime package's shlibs and symbols files are written below.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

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
package (find_package(nupeq4)), the pkg-config file nupeq4.pc, the
documentation and, as an example, the sources of the receiver demo.")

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

# The runtime package. The loader's cache is updated by the ldconfig trigger
# alone: CPack would add postinst and postrm scripts calling ldconfig for any
# package whose shared objects it examines (for dpkg-shlibdeps or a shlibs
# file), so it examines none here. The package's shlibs and symbols files
# are written from the version scripts, every symbol as of 2021.2.0, the
# interface they belong to; the package's Depends come from dpkg-shlibdeps,
# run on the built libraries when cpack starts (cpack_runtime.cmake).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
set(runtime_control ${NUPEQ4_DEB_DIR}/control/${NUPEQ4_DEB_RUNTIME})
file(WRITE ${runtime_control}/triggers "activate-noawait ldconfig\n")
set(shlibs "")
set(symbols "")
foreach(lib nupeq4 nupcore)
  if(lib STREQUAL "nupeq4")
    set(map ${PROJECT_SOURCE_DIR}/src/frame/nupeq4.map)
  else()
    set(map ${PROJECT_SOURCE_DIR}/nupcore/nupcore.map)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${map})
  file(READ ${map} map_text)
  string(REGEX MATCH "global:([^}]*)local:" global "${map_text}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${CMAKE_MATCH_1}")
  string(APPEND shlibs "lib${lib} ${NUPEQ4_SOVERSION} ${NUPEQ4_DEB_RUNTIME} (>= ${PROJECT_VERSION})\n")
  string(APPEND symbols "lib${lib}.so.${NUPEQ4_SOVERSION} ${NUPEQ4_DEB_RUNTIME} #MINVER#\n"
                        "* Build-Depends-Package: ${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME}\n")
  foreach(name IN LISTS names)
    string(APPEND symbols " ${name}@Base ${PROJECT_VERSION}\n")
  endforeach()
endforeach()
file(WRITE ${runtime_control}/shlibs "${shlibs}")
file(WRITE ${runtime_control}/symbols "${symbols}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${runtime_control}/triggers ${runtime_control}/shlibs ${runtime_control}/symbols)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# libnupcore.so, the platform's feature query, is linked against the C
# library as a platform library is; libnupeq4.so uses nothing of the C
# library (it imports only the core library's feature query), so it is
# deliberately not linked against it: the override says so to lintian.
file(WRITE ${NUPEQ4_DEB_DIR}/lintian-overrides
  "# Deliberate: the library calls nothing of the C library.\n"
  "${NUPEQ4_DEB_RUNTIME}: library-not-linked-against-libc [usr/${CMAKE_INSTALL_LIBDIR}/libnupeq4.so.${PROJECT_VERSION}]\n")
install(FILES ${NUPEQ4_DEB_DIR}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${NUPEQ4_DEB_RUNTIME}
  COMPONENT runtime EXCLUDE_FROM_ALL)
find_program(NUPEQ4_DPKG_SHLIBDEPS dpkg-shlibdeps)
file(WRITE ${NUPEQ4_DEB_DIR}/shlibdeps/debian/control "Source: nupeq4\n")
file(GENERATE OUTPUT ${NUPEQ4_DEB_DIR}/cpack_runtime.cmake CONTENT "# Generated by cmake/nupeq4_deb.cmake.
# Read by cpack: the runtime package's Depends from dpkg-shlibdeps.
if(CPACK_GENERATOR STREQUAL \"DEB\")
  if(NOT EXISTS \"${NUPEQ4_DPKG_SHLIBDEPS}\")
    message(FATAL_ERROR \"dpkg-shlibdeps not found (package dpkg-dev)\")
  endif()
  execute_process(COMMAND \"${NUPEQ4_DPKG_SHLIBDEPS}\" -O --ignore-missing-info
                          \"$<TARGET_FILE:nupcore>\" \"$<TARGET_FILE:nupeq4>\"
                  WORKING_DIRECTORY \"${NUPEQ4_DEB_DIR}/shlibdeps\"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0 OR NOT out MATCHES \"^shlibs:Depends=(.+)$\")
    message(FATAL_ERROR \"dpkg-shlibdeps on the runtime libraries failed (\${rc}): \${out}\${err}\")
  endif()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS \"\${CMAKE_MATCH_1}\")
endif()
")
set(CPACK_PROJECT_CONFIG_FILE ${NUPEQ4_DEB_DIR}/cpack_runtime.cmake)

# The Debian change log: one entry per section "## <version> (<yyyy>-<mm>-<dd>)"
# of CHANGELOG.md, newest first (CMakeLists.txt checks that the newest is this
# tree's version).
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md headings REGEX "^## ")
set(debian_changelog "")
set(weekdays Sun Mon Tue Wed Thu Fri Sat)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(heading IN LISTS headings)
  if(NOT heading MATCHES "^## ([0-9][0-9A-Za-z.+~]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
    message(FATAL_ERROR "CHANGELOG.md: '${heading}' is not '## <version> (<yyyy>-<mm>-<dd>)'")
  endif()
  set(version ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_2})
  math(EXPR month "1${CMAKE_MATCH_3} - 100")
  math(EXPR day "1${CMAKE_MATCH_4} - 100")
  # Day of the week (Sakamoto's method).
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${year} - 1")
  endif()
  math(EXPR m0 "${month} - 1")
  list(GET offsets ${m0} offset)
  math(EXPR wday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  list(GET weekdays ${wday} wname)
  list(GET months ${m0} mname)
  if(version STREQUAL PROJECT_VERSION)
    set(what "Release ${version}.")
  else()
    set(what "Release ${version}: an update of the ${PROJECT_VERSION} library.")
  endif()
  string(APPEND debian_changelog
    "nupeq4 (${version}-${NUPEQ4_DEB_REVISION}) unstable; urgency=medium\n\n"
    "  * ${what}\n"
    "    The changes are in changelog.gz, section \"${version}\".\n\n"
    " -- ${NUPEQ4_MAINTAINER}  ${wname}, ${day} ${mname} ${year} 12:00:00 +0000\n\n")
endforeach()
string(REGEX REPLACE "\n\n$" "\n" debian_changelog "${debian_changelog}")

# Per package: /usr/share/doc/<package>/ with copyright, changelog.gz and
# changelog.Debian.gz; the development package also the README, docs/ and
# the demo's sources in examples/ (built against the installed package with
# their own CMakeLists.txt).
find_program(NUPEQ4_GZIP gzip)
if(NOT NUPEQ4_GZIP)
  message(STATUS "No gzip: the Debian packages lack their change logs")
endif()
foreach(component RUNTIME DEVELOPMENT PYTHON DEMO)
  string(TOLOWER ${component} comp)
  set(pkg ${CPACK_DEBIAN_${component}_PACKAGE_NAME})
  set(dir ${NUPEQ4_DEB_DIR}/${pkg})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${dir}/copyright @ONLY)
  file(WRITE ${dir}/changelog.Debian "${debian_changelog}")
  configure_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${dir}/changelog COPYONLY)
  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${pkg})
  install(FILES ${dir}/copyright DESTINATION ${docdir} COMPONENT ${comp} EXCLUDE_FROM_ALL)
  if(NUPEQ4_GZIP)
    execute_process(COMMAND ${NUPEQ4_GZIP} -9nf ${dir}/changelog.Debian ${dir}/changelog)
    install(FILES ${dir}/changelog.Debian.gz ${dir}/changelog.gz
      DESTINATION ${docdir} COMPONENT ${comp} EXCLUDE_FROM_ALL)
  endif()
endforeach()
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${docdir} COMPONENT development EXCLUDE_FROM_ALL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${docdir}/docs COMPONENT development
  EXCLUDE_FROM_ALL FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
              ${PROJECT_SOURCE_DIR}/examples/nupeq4_demo.cpp
              ${PROJECT_SOURCE_DIR}/examples/demo_slot.cpp ${PROJECT_SOURCE_DIR}/examples/demo_slot.h
              ${PROJECT_SOURCE_DIR}/examples/demo_svg.cpp ${PROJECT_SOURCE_DIR}/examples/demo_svg.h
  DESTINATION ${docdir}/examples COMPONENT development EXCLUDE_FROM_ALL)

include(CPack)
