// SPDX-License-Identifier: MIT
// Placeholder until the kernel lands.
