// SPDX-License-Identifier: MIT
// The software pipeline the detector kernels share: each block of subcarriers
// passes through a first stage (front), which ends in a long dependency chain
// (the reciprocal), and a second stage (back), which waits for that chain and
// writes the block. The first stage of a later block is issued before the
// second stage of the current one, so that the processor finds independent
// work while the chain runs. Only the order of independent operations
// changes, not the arithmetic of any block.
//
// Words the kernels use in one sense each:
//   group  four consecutive subcarriers of one symbol: one 16-byte vector of
//          each channel stream and received row, a subcarrier per lane (or
//          per 32-bit lane pair); group g starts at subcarrier 4g.
//   block  what one call of a stage takes: one group (of one symbol, or of
//          each symbol of a pair where a kernel takes two symbols at once).
//   half   the two-layer accumulators are eight lanes wide (lane k sums the
//          subcarriers k mod 8); half h is lanes 4h to 4h + 3, which group g
//          adds to when g & 1 == h. Two halves make the eight subcarriers of
//          a pair of groups.
//   symbol group  (not a group) the four symbols 4m to 4m + 3, whose results
//          lie side by side in the output, one symbol group stride apart.
//   pass   one turn of a pipeline's loop: the second stages of blocks 2p and
//          2p + 1 and the first stages of the blocks after them. A generated
//          step (mmse_2layer_steps.h) is one pass written out as
//          instructions.
#pragma once

// Blocks 0 to blocks - 1 with the first stage two blocks ahead of the second,
// and the pipeline's steady state handed to steady(n) where there is one (four
// blocks or more): front(j) returns the stage of block j and back(j, stage)
// completes it; park(j, stage) puts the stages of blocks 0 and 1 where steady
// finds them; steady(n) runs n passes, pass p completing blocks 2p and 2p + 1
// and starting blocks 2p + 2 and 2p + 3 in their places; then fetch(j)
// returns the stage of block 2n + j (j = 0, 1) and the last blocks complete.
// Fewer than four blocks go one after the other.
template <class Front, class Back, class Park, class Fetch, class Steady>
inline void ownRunPipelineSteadyStep(int blocks, const Front& front, const Back& back, const Park& park,
                                     const Fetch& fetch, const Steady& steady) {
    const int n = (blocks - 2) / 2;
    if (n <= 0) {
        // Three blocks or fewer: one after the other, in the fewest
        // instructions.
        for (int j = 0; j < blocks; ++j) {
            back(j, front(j));
        }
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

// Blocks 0 to blocks - 1 with the two stages interleaved operation by
// operation, which a core that issues in order needs, the first stage one
// block ahead: step(j, stage of j) completes block j and returns the stage of
// block j + 1, as back(j, ...) and front(j + 1) would, in an order of its own
// choosing. front starts the first block and back completes the last.
template <class Front, class Back, class Step>
inline void ownRunPipelineInterleaved(int blocks, const Front& front, const Back& back, const Step& step) {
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
