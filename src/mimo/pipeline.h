// SPDX-License-Identifier: MIT
// The software pipeline the detector kernels share: each block of subcarriers
// passes through a first stage (front), which ends in a long dependency chain
// (the reciprocal), and a second stage (back), which waits for that chain and
// writes the block. The first stage of a later block is issued before the
// second stage of the current one, so that the processor finds independent
// work while the chain runs. Only the order of independent operations
// changes, not the arithmetic of any block.
#pragma once

// Runs blocks 0 to blocks - 1: front(j) returns the stage of block j, and
// back(j, stage) completes it. The first stage runs two blocks ahead of the
// second. The loop takes two blocks per step, so that the stages it hands
// over stay in their registers; back is called with a block number whose
// parity the compiler can see.
template <class Front, class Back>
inline void ownRunPipeline(int blocks, const Front& front, const Back& back) {
    if (blocks <= 0) {
        return;
    }
    if (blocks == 1) {
        back(0, front(0));
        return;
    }
    // front(0), front(1); then per step: back(j), front(j + 2), back(j + 1), front(j + 3).
    auto a = front(0);
    auto b = front(1);
    int p = 0;
    for (; 2 * p + 3 < blocks; ++p) {
        back(2 * p, a);
        a = front(2 * p + 2);
        back(2 * p + 1, b);
        b = front(2 * p + 3);
    }
    back(2 * p, a);
    if (2 * p + 2 < blocks) {
        a = front(2 * p + 2);
        back(2 * p + 1, b);
        back(2 * p + 2, a);
    } else {
        back(2 * p + 1, b);
    }
}

// ownRunPipeline with its steady state handed to steady(n) where there is one
// (four blocks or more): park(j, stage) puts the stages of blocks 0 and 1
// where steady finds them; steady(n) runs n passes, pass p completing blocks
// 2p and 2p + 1 and starting blocks 2p + 2 and 2p + 3 in their places; then
// fetch(j) returns the stage of block 2n + j (j = 0, 1) and the last blocks
// complete as in ownRunPipeline. The same stages in the same order of blocks.
template <class Front, class Back, class Park, class Fetch, class Steady>
inline void ownRunPipeline(int blocks, const Front& front, const Back& back, const Park& park, const Fetch& fetch,
                           const Steady& steady) {
    const int n = (blocks - 2) / 2;
    if (n <= 0) {
        ownRunPipeline(blocks, front, back);
        return;
    }
    park(0, front(0));
    park(1, front(1));
    steady(n);
    back(2 * n, fetch(0));
    if (2 * n + 2 < blocks) {
        const auto a = front(2 * n + 2);
        back(2 * n + 1, fetch(1));
        back(2 * n + 2, a);
    } else {
        back(2 * n + 1, fetch(1));
    }
}

// For kernels that interleave the two stages operation by operation, which a
// core that issues in order needs, with the first stage one block ahead:
// step(j, stage of j) completes block j and returns the stage of block j + 1,
// as back(j, ...) and front(j + 1) would, in an order of its own choosing.
// front starts the first block and back completes the last.
template <class Front, class Back, class Step>
inline void ownRunPipeline(int blocks, const Front& front, const Back& back, const Step& step) {
    if (blocks <= 0) {
        return;
    }
    auto a = front(0);
    int p = 0;
    for (; 2 * p + 2 < blocks; ++p) {
        const auto b = step(2 * p, a);
        a = step(2 * p + 1, b);
    }
    if (2 * p + 1 < blocks) {
        back(2 * p + 1, step(2 * p, a));
    } else {
        back(2 * p, a);
    }
}
