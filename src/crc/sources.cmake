# SPDX-License-Identifier: MIT
set(NUPEQ4_CRC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/crc_bitserial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc_pclmul.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc_bytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc_bits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc_generic.cpp)
