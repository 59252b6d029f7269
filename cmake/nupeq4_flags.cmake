# SPDX-License-Identifier: MIT
# Compile options shared by the library targets. Kept on targets (no global
# CMAKE_<LANG>_FLAGS or add_compile_options) so tests, tools and a project
# that includes this one may use other settings.

# The processor class this build targets: SSE2 and SSSE3, nothing newer.
# Code that needs carry-less multiplication enables it per function.
set(NUPEQ4_ISA_FLAGS -msse2 -mssse3)

# Arithmetic is specified one rounding at a time.
set(NUPEQ4_LIB_FLAGS
  ${NUPEQ4_ISA_FLAGS}
  -ffp-contract=off
  -fno-exceptions -fno-rtti
  -fvisibility=hidden -fvisibility-inlines-hidden
  -Wall -Wextra)
# A project that includes this one through add_subdirectory and sets no build
# type would compile the library without optimisation (CMake then adds no -O
# level): the library targets get the level of a Release build. A parent that
# sets a build type, uses a multi-config generator or names a level in its
# CMAKE_CXX_FLAGS keeps its choice.
if(NOT CMAKE_CONFIGURATION_TYPES AND "${CMAKE_BUILD_TYPE}" STREQUAL "" AND
   NOT " ${CMAKE_CXX_FLAGS} " MATCHES " -O")
  list(APPEND NUPEQ4_LIB_FLAGS -O3)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The library imports nothing but ownGetFeature, so no loop may become a
  # memset, memcpy or memmove call: GCC makes them in loop distribution.
  list(APPEND NUPEQ4_LIB_FLAGS -fno-tree-loop-distribute-patterns)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Clang makes them in loop-idiom recognition, which it leaves alone for
  # functions it is told are not library builtins. No flag stops it from
  # calling memcpy for an aggregate copy of more than 128 bytes: the sources
  # keep their copies smaller. The ABI audit checks the imports.
  list(APPEND NUPEQ4_LIB_FLAGS -fno-builtin-memset -fno-builtin-memcpy -fno-builtin-memmove)
endif()

set(NUPEQ4_SAN_COMPILE "")
set(NUPEQ4_SAN_LINK "")
if(NUPEQ4_SANITIZE STREQUAL "address")
  set(NUPEQ4_SAN_COMPILE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  set(NUPEQ4_SAN_LINK -fsanitize=address,undefined)
elseif(NUPEQ4_SANITIZE STREQUAL "thread")
  set(NUPEQ4_SAN_COMPILE -fsanitize=thread -fno-omit-frame-pointer)
  set(NUPEQ4_SAN_LINK -fsanitize=thread)
elseif(NOT NUPEQ4_SANITIZE STREQUAL "")
  message(FATAL_ERROR "NUPEQ4_SANITIZE must be empty, 'address' or 'thread'")
endif()
# nupeq4_sanitize_targets(<dir>): the sanitizer options on every compiled
# target defined in <dir> and below it. Targets of a project that includes
# this one are left alone.
function(nupeq4_sanitize_targets dir)
  if(NOT NUPEQ4_SAN_COMPILE)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${t} PRIVATE ${NUPEQ4_SAN_COMPILE})
      if(NOT type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
        target_link_options(${t} PRIVATE ${NUPEQ4_SAN_LINK})
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    nupeq4_sanitize_targets(${sub})
  endforeach()
endfunction()
