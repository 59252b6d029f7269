# SPDX-License-Identifier: MIT
# cmake -P script behind the deb_packages test (see CMakeLists.txt).
foreach(tool LINTIAN DPKG_DEB PKG_CONFIG)
  if(NOT ${tool})
    message(FATAL_ERROR "${tool} not found: scripts/setup-deps installs it (lintian, dpkg, pkg-config)")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/../support/run_step.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(jobs "$ENV{NUPEQ4_JOBS}")
if(NOT jobs)
  set(jobs 2)
endif()

# 1. The libraries and the demo, built for /usr, and their packages.
set(build "${WORK_DIR}/build")
run(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
            "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
            "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=/usr -DNUPEQ4_BUILD_TESTS=OFF -DNUPEQ4_BUILD_BENCHMARKS=OFF
            -DNUPEQ4_BUILD_EXAMPLES=ON)
run(COMMAND "${CMAKE_COMMAND}" --build "${build}" -j ${jobs})
run(COMMAND "${CPACK}" -G DEB --config "${build}/CPackConfig.cmake" -B "${WORK_DIR}/debs")
file(GLOB debs "${WORK_DIR}/debs/*.deb")
set(runtime "libnupeq4-${VERSION_MAJOR}")
set(deb_version "${PACKAGE_VERSION}-1")
string(REPLACE "+" "\\+" package_version_re "${PACKAGE_VERSION}")
set(expected
  "${runtime}_${deb_version}_amd64.deb" "libnupeq4-dev_${deb_version}_amd64.deb"
  "python3-nupeq4_${deb_version}_amd64.deb" "nupeq4-demo_${deb_version}_amd64.deb")
set(names "")
foreach(d IN LISTS debs)
  get_filename_component(n "${d}" NAME)
  list(APPEND names "${n}")
endforeach()
list(SORT names)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "packages: ${names}\nexpected: ${expected}")
endif()

# 2. lintian: no error and no warning (the informational tags are shown).
execute_process(COMMAND "${LINTIAN}" --fail-on error,warning --display-info --tag-display-limit 0 ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "lintian:\n${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian reports errors or warnings (exit ${rc})")
endif()

# The runtime package's control files: the ldconfig trigger and no
# maintainer scripts, a shlibs file, and a symbols file that lists exactly
# what each library exports.
set(control "${WORK_DIR}/control")
run(COMMAND "${DPKG_DEB}" -e "${WORK_DIR}/debs/${runtime}_${deb_version}_amd64.deb" "${control}")
file(GLOB control_files RELATIVE "${control}" "${control}/*")
list(SORT control_files)
if(NOT control_files STREQUAL "control;md5sums;shlibs;symbols;triggers")
  message(FATAL_ERROR "${runtime} control files: ${control_files}")
endif()
file(READ "${control}/triggers" triggers)
if(NOT triggers MATCHES "activate-noawait ldconfig")
  message(FATAL_ERROR "${runtime} triggers: ${triggers}")
endif()
file(STRINGS "${control}/symbols" symbol_lines)
set(listed "")
foreach(line IN LISTS symbol_lines)
  if(line MATCHES "^(lib[a-z0-9]+\\.so\\.[0-9]+) ${runtime} #MINVER#$")
    set(lib "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ ([A-Za-z_][A-Za-z0-9_]*)@Base ${VERSION}$")
    list(APPEND listed "${lib}:${CMAKE_MATCH_1}")
  elseif(NOT line MATCHES "^\\* Build-Depends-Package: libnupeq4-dev$")
    message(FATAL_ERROR "${runtime} symbols: unexpected line '${line}'")
  endif()
endforeach()

# 3. Unpacked into a scratch root, as dpkg would install them.
set(root "${WORK_DIR}/root")
foreach(d IN LISTS debs)
  run(COMMAND "${DPKG_DEB}" -x "${d}" "${root}")
endforeach()
file(GLOB sonames "${root}/usr/lib/*/lib*.so.${VERSION_MAJOR}")
set(exported "")
foreach(so IN LISTS sonames)
  get_filename_component(lib "${so}" NAME)
  run(COMMAND "${NM}" -D --defined-only "${so}")
  string(REGEX MATCHALL " [TDRB] [A-Za-z_][A-Za-z0-9_]*" names "${run_output}")
  foreach(n IN LISTS names)
    string(REGEX REPLACE "^ [TDRB] " "" n "${n}")
    list(APPEND exported "${lib}:${n}")
  endforeach()
endforeach()
list(SORT listed)
list(SORT exported)
if(NOT listed STREQUAL exported OR NOT listed)
  message(FATAL_ERROR "${runtime} symbols file lists\n  ${listed}\nthe libraries export\n  ${exported}")
endif()

# Every package: copyright, the upstream change log and a Debian change log
# whose newest entry is the package's version, one entry per CHANGELOG.md
# section.
file(STRINGS "${SOURCE_DIR}/CHANGELOG.md" sections REGEX "^## ")
list(LENGTH sections section_count)
foreach(pkg ${runtime} libnupeq4-dev python3-nupeq4 nupeq4-demo)
  set(doc "${root}/usr/share/doc/${pkg}")
  foreach(f copyright changelog.gz changelog.Debian.gz)
    if(NOT EXISTS "${doc}/${f}")
      message(FATAL_ERROR "not packaged: ${doc}/${f}")
    endif()
  endforeach()
  run(COMMAND gzip -dc "${doc}/changelog.Debian.gz")
  string(REGEX MATCHALL "(^|\n)nupeq4 \\([^)]*\\)" entries "${run_output}")
  list(LENGTH entries entry_count)
  list(GET entries 0 newest)
  string(STRIP "${newest}" newest)
  if(NOT newest STREQUAL "nupeq4 (${deb_version})" OR NOT entry_count EQUAL section_count)
    message(FATAL_ERROR "${pkg}: changelog.Debian has ${entry_count} entries, the newest '${newest}'; "
                        "CHANGELOG.md has ${section_count} sections, the packages are ${deb_version}")
  endif()
  run(COMMAND gzip -dc "${doc}/changelog.gz")
  if(NOT run_output MATCHES "\n## ${package_version_re} \\(")
    message(FATAL_ERROR "${pkg}: changelog.gz has no section ${PACKAGE_VERSION}")
  endif()
endforeach()

run(COMMAND "${DPKG_DEB}" -f "${WORK_DIR}/debs/libnupeq4-dev_${deb_version}_amd64.deb" Depends)
string(REPLACE "+" "\\+" deb_version_re "${deb_version}")
if(NOT run_output MATCHES "${runtime} \\(= ${deb_version_re}\\)")
  message(FATAL_ERROR "libnupeq4-dev depends on: ${run_output}")
endif()
file(GLOB_RECURSE pcs "${root}/usr/lib/*/nupeq4.pc" "${root}/usr/lib/nupeq4.pc")
list(GET pcs 0 pc)
get_filename_component(pcdir "${pc}" DIRECTORY)
get_filename_component(libdir "${pcdir}" DIRECTORY)
file(RELATIVE_PATH libdir_rel "${root}/usr" "${libdir}")
set(dev_doc "${root}/usr/share/doc/libnupeq4-dev")
foreach(f "${root}/usr/bin/nupeq4-demo" "${root}/usr/share/man/man1/nupeq4-demo.1.gz"
          "${dev_doc}/README.md" "${dev_doc}/docs/calling.md" "${dev_doc}/examples/CMakeLists.txt")
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "not packaged: ${f}")
  endif()
endforeach()

# 4. The consumers of tests/install against the root, and the demo.
set(ENV{LD_LIBRARY_PATH} "${libdir}")
run(COMMAND "${CMAKE_COMMAND}" -DPREFIX=${root}/usr -DWORK_DIR=${WORK_DIR}/consumers
            -DSOURCE_DIR=${SOURCE_DIR}/tests/install -DPKG_CONFIG=${PKG_CONFIG}
            -DC_COMPILER=${C_COMPILER} -DCXX_COMPILER=${CXX_COMPILER} -DGENERATOR=${GENERATOR}
            -DMAKE_PROGRAM=${MAKE_PROGRAM} -DLIBDIR=${libdir_rel} -DINCLUDEDIR=include
            -DVERSION=${VERSION} -DVERSION_MAJOR=${VERSION_MAJOR} -DPYTHON=${PYTHON}
            -P ${SOURCE_DIR}/tests/install/run_consumers.cmake)
message(STATUS "${run_output}")
run(COMMAND "${root}/usr/bin/nupeq4-demo" --version)
message(STATUS "demo: ${run_output}")
if(NOT run_output MATCHES "^nupeq4-demo ${package_version_re} with ")
  message(FATAL_ERROR "demo --version: ${run_output}")
endif()

# 5. The development package's example, the demo's sources, builds against
#    the unpacked packages on its own and runs.
set(example_build "${WORK_DIR}/example")
run(COMMAND "${CMAKE_COMMAND}" -S "${dev_doc}/examples" -B "${example_build}" -G "${GENERATOR}"
            "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
            -DCMAKE_BUILD_TYPE=Release "-DCMAKE_PREFIX_PATH=${root}/usr")
run(COMMAND "${CMAKE_COMMAND}" --build "${example_build}" -j ${jobs})
run(COMMAND "${example_build}/nupeq4-demo" --csv -c 2x2 -s 40 --symbols 1 --subcarriers 24)
message(STATUS "example: ${run_output}")
