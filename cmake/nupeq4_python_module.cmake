# SPDX-License-Identifier: MIT
# The Python module nupeq4 in the build tree (PYTHONPATH=<build>/python): its
# Python files and its compiled part _nupeq4 (CPython's stable ABI of 3.9, one
# binary for 3.9 and later). The compiled part does not link the library; it
# opens the file _config.py names, here this build's library.
include(${CMAKE_CURRENT_LIST_DIR}/nupeq4_python.cmake)
set(NUPEQ4_PY_FILES __init__.py __init__.pyi __main__.py py.typed)
foreach(f IN LISTS NUPEQ4_PY_FILES)
  configure_file(${PROJECT_SOURCE_DIR}/python/nupeq4/${f} ${PROJECT_BINARY_DIR}/python/nupeq4/${f} COPYONLY)
endforeach()
set(NUPEQ4_PY_LIBRARY "$<TARGET_SONAME_FILE:nupeq4>")
set(NUPEQ4_PY_LIBRARY_ORIGIN "the build tree")
configure_file(${PROJECT_SOURCE_DIR}/python/nupeq4/_config.py.in ${PROJECT_BINARY_DIR}/package/python/_config_build.py.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/python/nupeq4/_config.py
  INPUT ${PROJECT_BINARY_DIR}/package/python/_config_build.py.in)

if(NUPEQ4_PYTHON_INCLUDE)
  add_library(nupeq4_python MODULE ${PROJECT_SOURCE_DIR}/python/nupeq4/_nupeq4.c)
  target_include_directories(nupeq4_python PRIVATE ${NUPEQ4_PYTHON_INCLUDE} ${PROJECT_SOURCE_DIR}/include)
  target_compile_definitions(nupeq4_python PRIVATE Py_LIMITED_API=0x03090000)
  target_compile_options(nupeq4_python PRIVATE -Wall -Wextra -fvisibility=hidden)
  find_package(Threads REQUIRED)
  target_link_libraries(nupeq4_python PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  # Python's symbols come from the interpreter that loads the module.
  set_target_properties(nupeq4_python PROPERTIES
    C_STANDARD 11 PREFIX "" OUTPUT_NAME _nupeq4 SUFFIX ".abi3.so"
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/python/nupeq4)
  # The module opens the library at import: build them together.
  add_dependencies(nupeq4_python nupeq4)
endif()
