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
set(expected
  "libnupeq4-${VERSION_MAJOR}_${VERSION}-1_amd64.deb" "libnupeq4-dev_${VERSION}-1_amd64.deb"
  "python3-nupeq4_${VERSION}-1_amd64.deb" "nupeq4-demo_${VERSION}-1_amd64.deb")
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

# 2. lintian: no error.
execute_process(COMMAND "${LINTIAN}" --fail-on error --no-tag-display-limit ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "lintian:\n${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian reports errors (exit ${rc})")
endif()

# 3. Unpacked into a scratch root, as dpkg would install them.
set(root "${WORK_DIR}/root")
foreach(d IN LISTS debs)
  run(COMMAND "${DPKG_DEB}" -x "${d}" "${root}")
endforeach()
run(COMMAND "${DPKG_DEB}" -f "${WORK_DIR}/debs/libnupeq4-dev_${VERSION}-1_amd64.deb" Depends)
if(NOT run_output MATCHES "libnupeq4-${VERSION_MAJOR} \\(= ${VERSION}-1\\)")
  message(FATAL_ERROR "libnupeq4-dev depends on: ${run_output}")
endif()
file(GLOB_RECURSE pcs "${root}/usr/lib/*/nupeq4.pc" "${root}/usr/lib/nupeq4.pc")
list(GET pcs 0 pc)
get_filename_component(pcdir "${pc}" DIRECTORY)
get_filename_component(libdir "${pcdir}" DIRECTORY)
file(RELATIVE_PATH libdir_rel "${root}/usr" "${libdir}")
foreach(f "${root}/usr/bin/nupeq4-demo" "${root}/usr/share/man/man1/nupeq4-demo.1.gz"
          "${root}/usr/share/doc/libnupeq4-${VERSION_MAJOR}/copyright")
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
