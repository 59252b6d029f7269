/* SPDX-License-Identifier: MIT */
/* Names that the documentation's C and C++ fragments use without declaring
 * them: a message, its length and the sizes of a detector call. */
static const Nup8u msg[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
static const int len = 9;
static const int sc = 1200, symbols = 12;
static const int noise = 8192 * 8192 / 1000;
