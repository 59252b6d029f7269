# SPDX-License-Identifier: MIT
set(NUPEQ4_MIMO_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mimo_interface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mmse_1x2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mmse_1x4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mmse_2x2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mmse_2x4.cpp)
