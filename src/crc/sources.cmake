# SPDX-License-Identifier: MIT
set(NUPEQ4_CRC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/crc_pending.cpp)
