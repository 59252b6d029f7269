# SPDX-License-Identifier: MIT
set(NUPEQ4_CRC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/crc_bitserial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc_nopclmul.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc_pclmul.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc_bytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc_bits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc_generic.cpp)

# Test and benchmark build only, never linked into the shared library: the
# lane-count variants of the folding path and the engines by CrcDef
# (crc_variants.h), and the bit-serial reference entry. It builds on the
# engines of nupeq4_impl.
add_library(nupeq4_crc_variants STATIC ${CMAKE_CURRENT_LIST_DIR}/crc_variants.cpp)
target_include_directories(nupeq4_crc_variants PUBLIC ${PROJECT_SOURCE_DIR}/include ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_options(nupeq4_crc_variants PRIVATE ${NUPEQ4_LIB_FLAGS})
target_link_libraries(nupeq4_crc_variants PUBLIC nupeq4_impl)
