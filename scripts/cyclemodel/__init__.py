# SPDX-License-Identifier: MIT
"""Modules of the cycle model (scripts/model-cycles) and of the two-layer step
generator (scripts/two-layer-steps):

    mca       runs llvm-mca-14 on a block of code and parses its report
    regdeps   what each instruction reads and writes; dependency bounds of a block
    frontend  the decoder rules of Atom and Silvermont (prefix limits, width)
    driver.c  the program model-cycles runs under callgrind to find the code
"""
