# SPDX-License-Identifier: MIT
# cmake -P script behind the install_consumers test (see CMakeLists.txt).

include("${CMAKE_CURRENT_LIST_DIR}/../support/run_step.cmake")

# With PREFIX given the files are already there (tests/packages unpacks the
# Debian packages into a scratch root); otherwise the build is installed into
# a fresh prefix.
if(PREFIX)
  set(prefix "${PREFIX}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
else()
  set(prefix "${WORK_DIR}/prefix")
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  # 1. Install into a fresh prefix, then move it: nothing installed may
  # depend on where it was installed.
  run(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/installed")
  file(RENAME "${WORK_DIR}/installed" "${prefix}")
endif()

set(libdir "${prefix}/${LIBDIR}")
foreach(f "${LIBDIR}/libnupeq4.so.${VERSION}" "${LIBDIR}/libnupcore.so.${VERSION}"
          "${INCLUDEDIR}/nupeq4.h" "${LIBDIR}/pkgconfig/nupeq4.pc"
          "${LIBDIR}/cmake/nupeq4/nupeq4Config.cmake"
          "${LIBDIR}/cmake/nupeq4/nupeq4ConfigVersion.cmake"
          "${LIBDIR}/cmake/nupeq4/nupeq4Targets.cmake")
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# SONAME links: lib.so -> lib.so.MAJOR -> lib.so.VERSION.
foreach(lib nupeq4 nupcore)
  file(READ_SYMLINK "${libdir}/lib${lib}.so" dev_link)
  file(READ_SYMLINK "${libdir}/lib${lib}.so.${VERSION_MAJOR}" soname_link)
  if(NOT dev_link STREQUAL "lib${lib}.so.${VERSION_MAJOR}" OR
     NOT soname_link STREQUAL "lib${lib}.so.${VERSION}")
    message(FATAL_ERROR "lib${lib}: links ${dev_link}, ${soname_link}")
  endif()
endforeach()
# Internal pieces stay out of the prefix.
file(GLOB_RECURSE stray "${prefix}/*nupeq4_impl*" "${prefix}/*.a" "${prefix}/*/nupcore.h")
if(stray)
  message(FATAL_ERROR "installed but internal: ${stray}")
endif()

# The .pc file names the prefix relative to itself.
file(READ "${libdir}/pkgconfig/nupeq4.pc" pc_text)
if(NOT pc_text MATCHES "prefix=\\$\\{pcfiledir\\}" OR pc_text MATCHES "Libs.private")
  message(FATAL_ERROR "nupeq4.pc:\n${pc_text}")
endif()

# 2. C through pkg-config, built by hand as a Makefile would.
set(ENV{PKG_CONFIG_PATH} "${libdir}/pkgconfig")
run(COMMAND "${PKG_CONFIG}" --cflags nupeq4)
string(STRIP "${run_output}" pc_cflags)
run(COMMAND "${PKG_CONFIG}" --libs nupeq4)
string(STRIP "${run_output}" pc_libs)
run(COMMAND "${PKG_CONFIG}" --modversion nupeq4)
string(STRIP "${run_output}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "nupeq4.pc says version ${pc_version}")
endif()
separate_arguments(pc_cflags UNIX_COMMAND "${pc_cflags}")
separate_arguments(pc_libs UNIX_COMMAND "${pc_libs}")
separate_arguments(san UNIX_COMMAND "${SAN_FLAGS}")
run(COMMAND "${C_COMPILER}" -std=c99 -pedantic -Wall -Wextra -Werror ${san} ${pc_cflags}
            "${SOURCE_DIR}/consumer_c/consumer.c" -o "${WORK_DIR}/consumer_c"
            ${pc_libs} "-Wl,-rpath,${libdir}")
run(COMMAND "${WORK_DIR}/consumer_c")
message(STATUS "C consumer: ${run_output}")

# 3. C++ through find_package, as a CMake project outside this one.
string(JOIN " " cxx_flags ${san})
set(cxx_build "${WORK_DIR}/consumer_cxx")
run(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/consumer_cxx" -B "${cxx_build}" -G "${GENERATOR}"
            "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
            "-DCMAKE_CXX_FLAGS=${cxx_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${cxx_flags}"
            "-DCMAKE_PREFIX_PATH=${prefix}" "-DEXPECTED_VERSION=${VERSION}")
run(COMMAND "${CMAKE_COMMAND}" --build "${cxx_build}")
run(COMMAND "${cxx_build}/consumer_cxx")
message(STATUS "C++ consumer: ${run_output}")

# 4. The installed Python module finds the installed library by itself.
file(GLOB_RECURSE py_init "${prefix}/__init__.py")
list(FILTER py_init INCLUDE REGEX "/nupeq4/__init__.py$")
list(LENGTH py_init n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one installed Python module, found: ${py_init}")
endif()
get_filename_component(py_dir "${py_init}" DIRECTORY)
get_filename_component(py_dir "${py_dir}" DIRECTORY)
if(PYTHON)
  set(ENV{PYTHONPATH} "${py_dir}")
  unset(ENV{NUPEQ4_LIBRARY})
  run(COMMAND "${PYTHON}" "${SOURCE_DIR}/check_python_module.py" "${prefix}"
    WORKING_DIRECTORY "${WORK_DIR}")
  message(STATUS "Python module: ${run_output}")
endif()

# 5. The same C++ project with the library's sources in its own build
#    (add_subdirectory), when the sources are given. The parent sets no build
#    type: the library's own targets must still be optimised, the parent's
#    left as they are; with NUPEQ4_INSTALL=ON the parent's install carries the
#    library, and the installed program runs from there.
if(PROJECT_SOURCE)
  # compile_level(<build> <source regex> <var>): the -O options of the
  # compile command of the one source matching the regex.
  function(compile_level build source var)
    file(READ "${build}/compile_commands.json" commands)
    string(JSON n LENGTH "${commands}")
    math(EXPR last "${n} - 1")
    set(found "")
    foreach(i RANGE ${last})
      string(JSON file GET "${commands}" ${i} file)
      if(file MATCHES "${source}")
        string(JSON command GET "${commands}" ${i} command)
        string(REGEX MATCHALL " -O[0-9sgz]*" levels " ${command}")
        string(STRIP "${levels}" levels)
        set(found "${levels}")
        break()
      endif()
    endforeach()
    set(${var} "${found}" PARENT_SCOPE)
  endfunction()
  set(sub_args -G "${GENERATOR}"
      "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
      "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_FLAGS=${cxx_flags}"
      "-DCMAKE_EXE_LINKER_FLAGS=${cxx_flags}" "-DCMAKE_SHARED_LINKER_FLAGS=${cxx_flags}"
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "-DNUPEQ4_SOURCE_DIR=${PROJECT_SOURCE}")
  set(sub_build "${WORK_DIR}/consumer_subdir")
  run(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/consumer_cxx" -B "${sub_build}" ${sub_args}
              -DNUPEQ4_INSTALL=ON)
  compile_level("${sub_build}" "/src/mimo/mmse_2x2\\.cpp$" lib_level)
  compile_level("${sub_build}" "/nupcore/nupcore\\.cpp$" core_level)
  compile_level("${sub_build}" "/consumer_cxx/main\\.cpp$" parent_level)
  if(NOT lib_level STREQUAL "-O3" OR NOT core_level STREQUAL "-O3" OR NOT parent_level STREQUAL "")
    message(FATAL_ERROR "parent without a build type: the library compiled with '${lib_level}', "
                        "libnupcore with '${core_level}', the parent's program with '${parent_level}' "
                        "(expected -O3, -O3 and nothing)")
  endif()
  set(jobs "$ENV{NUPEQ4_JOBS}")
  if(NOT jobs)
    set(jobs 2)
  endif()
  run(COMMAND "${CMAKE_COMMAND}" --build "${sub_build}" -j ${jobs})
  run(COMMAND "${sub_build}/consumer_cxx")
  message(STATUS "C++ consumer through add_subdirectory: ${run_output}")
  set(sub_prefix "${WORK_DIR}/consumer_subdir_prefix")
  run(COMMAND "${CMAKE_COMMAND}" --install "${sub_build}" --prefix "${sub_prefix}")
  foreach(f "${LIBDIR}/libnupeq4.so.${VERSION}" "${LIBDIR}/libnupcore.so.${VERSION}" bin/consumer_cxx)
    if(NOT EXISTS "${sub_prefix}/${f}")
      message(FATAL_ERROR "the parent's install lacks ${f}")
    endif()
  endforeach()
  unset(ENV{LD_LIBRARY_PATH})
  run(COMMAND "${sub_prefix}/bin/consumer_cxx")
  # The runtime component alone: the two libraries and their SONAME links.
  set(runtime_prefix "${WORK_DIR}/consumer_subdir_runtime")
  run(COMMAND "${CMAKE_COMMAND}" --install "${sub_build}" --prefix "${runtime_prefix}" --component runtime)
  file(GLOB_RECURSE runtime_files RELATIVE "${runtime_prefix}" "${runtime_prefix}/*")
  list(SORT runtime_files)
  set(expected_runtime "")
  foreach(lib nupcore nupeq4)
    list(APPEND expected_runtime "${LIBDIR}/lib${lib}.so.${VERSION_MAJOR}" "${LIBDIR}/lib${lib}.so.${VERSION}")
  endforeach()
  if(NOT runtime_files STREQUAL expected_runtime)
    message(FATAL_ERROR "--component runtime installs ${runtime_files}, expected ${expected_runtime}")
  endif()
  # A parent's own build type (or optimisation level) is its choice.
  foreach(choice "-DCMAKE_BUILD_TYPE=Debug" "-DCMAKE_CXX_FLAGS=-O1 ${cxx_flags}")
    set(typed_build "${WORK_DIR}/consumer_subdir_typed")
    file(REMOVE_RECURSE "${typed_build}")
    run(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/consumer_cxx" -B "${typed_build}" ${sub_args}
                "${choice}")
    compile_level("${typed_build}" "/src/mimo/mmse_2x2\\.cpp$" lib_level)
    compile_level("${typed_build}" "/consumer_cxx/main\\.cpp$" parent_level)
    if(NOT lib_level STREQUAL parent_level OR lib_level MATCHES "-O3")
      message(FATAL_ERROR "parent with ${choice}: the library compiled with '${lib_level}', "
                          "the parent's program with '${parent_level}'")
    endif()
  endforeach()
endif()
