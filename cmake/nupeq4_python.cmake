# SPDX-License-Identifier: MIT
# NUPEQ4_PYTHON: the interpreter the Python module is installed for. The
# system's python3 first (/usr/bin/python3, the one Debian's packages serve),
# then the first on PATH.
if(NOT NUPEQ4_PYTHON)
  find_program(NUPEQ4_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(NUPEQ4_PYTHON NAMES python3)
endif()

# NUPEQ4_TEST_PYTHON: a Python 3 that imports numpy and pytest (Debian's
# python3-numpy and python3-pytest), or empty. The first python3 on PATH may
# be another installation without them, so the system one is tried as well.
if(NOT NUPEQ4_TEST_PYTHON)
  find_program(NUPEQ4_PATH_PYTHON3 python3)
  set(found "")
  foreach(py IN ITEMS ${NUPEQ4_PATH_PYTHON3} /usr/bin/python3)
    if(EXISTS "${py}")
      execute_process(COMMAND "${py}" -c "import numpy, pytest"
                      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
      if(rc EQUAL 0)
        set(found "${py}")
        break()
      endif()
    endif()
  endforeach()
  if(found)
    set(NUPEQ4_TEST_PYTHON "${found}" CACHE FILEPATH "Python 3 with numpy and pytest, for the Python tests")
  else()
    message(STATUS "No Python 3 with numpy and pytest: the Python tests are skipped")
  endif()
endif()

# NUPEQ4_PYTHON_INCLUDE: the C headers of NUPEQ4_PYTHON (Debian's python3-dev),
# for the compiled part of the module; empty when they are missing.
if(NUPEQ4_PYTHON AND NOT DEFINED NUPEQ4_PYTHON_INCLUDE)
  execute_process(COMMAND "${NUPEQ4_PYTHON}" -c "import sysconfig; print(sysconfig.get_paths()['include'])"
                  OUTPUT_VARIABLE inc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND EXISTS "${inc}/Python.h")
    set(NUPEQ4_PYTHON_INCLUDE "${inc}" CACHE PATH "C headers of the Python the module is built for")
  else()
    set(NUPEQ4_PYTHON_INCLUDE "" CACHE PATH "C headers of the Python the module is built for")
    message(STATUS "No Python.h for ${NUPEQ4_PYTHON} (Debian: python3-dev): the Python module is not built")
  endif()
endif()
