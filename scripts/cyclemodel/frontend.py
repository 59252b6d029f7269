# SPDX-License-Identifier: MIT
"""The decoders of the in-order Atom (Bonnell, Saltwell) and of the
Silvermont family, which llvm-mca does not model (it takes instructions as
arriving as fast as its dispatch width lets them).

    prefix_bytes(code)          (prefixes, escape bytes) of one instruction's encoding
    over_limit(code, cpu)       whether the instruction exceeds cpu's limit
    decode_cycles(codes, cpu, stall)
                                cycles the decoders need for the instructions
                                (their encodings, in order): WIDTH[cpu] a cycle,
                                plus stall cycles for each one over the limit

The rules, per core:
  atom (Bonnell, Saltwell)   two instructions a cycle; an instruction with more
                             than three prefixes stalls the decoders (escape
                             bytes do not count)
  slm (Silvermont; Airmont,  two instructions a cycle; an instruction with more
  and Goldmont, Goldmont     than three bytes of prefixes and escape bytes
  Plus, Tremont, which GCC   (0F, 0F 38, 0F 3A) stalls the decoders
  tunes alike)
Prefixes are the legacy ones (66, 67, F0, F2, F3, segment overrides) and REX
(40-4F); a 66 or F2/F3 that selects an SSE instruction counts as one.
Sources: Agner Fog's "The microarchitecture of Intel, AMD and VIA CPUs"
(the Atom and Silvermont chapters), as LLVM's X86AsmBackend.cpp
(maximumPrefixPadding) summarises it: Atom decodes up to three prefixes in
one cycle, with a severe delay for more; Silvermont three prefixes and
escape bytes, with a severe stall beyond; Knights Landing, a Silvermont
derivative, stalls 5-6 cycles. Both decode two instructions a cycle (Intel
64 and IA-32 Architectures Optimization Reference Manual, the Atom and
Silvermont chapters; LLVM's Silvermont model, X86ScheduleSLM.td). GCC tunes
the whole family alike: gcc/config/i386/x86-tune.def,
X86_TUNE_AVOID_4BYTE_PREFIXES ("Avoid instructions requiring 4+ bytes of
prefixes") for Silvermont, Goldmont, Goldmont Plus and Tremont. The stall's
length is not documented to the cycle: the caller states the one it takes.
"""

LEGACY = frozenset([0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x2E, 0x36, 0x3E, 0x26, 0x64, 0x65])
WIDTH = {"atom": 2, "slm": 2}
LIMIT = 3
COUNTS_ESCAPE = {"atom": False, "slm": True}


def prefix_bytes(code):
    """(prefixes, escape bytes) at the start of one instruction's bytes. A
    VEX-encoded instruction (C4, C5) carries its escape in the VEX prefix:
    (prefixes before it + 1, 0)."""
    i = 0
    while i < len(code) and code[i] in LEGACY:
        i += 1
    if i < len(code) and 0x40 <= code[i] <= 0x4F:
        i += 1
    prefixes = i
    if i < len(code) and code[i] in (0xC4, 0xC5):
        return prefixes + 1, 0
    escapes = 0
    if i < len(code) and code[i] == 0x0F:
        escapes = 1
        if i + 1 < len(code) and code[i + 1] in (0x38, 0x3A):
            escapes = 2
    return prefixes, escapes


def over_limit(code, cpu):
    prefixes, escapes = prefix_bytes(code)
    return prefixes + (escapes if COUNTS_ESCAPE[cpu] else 0) > LIMIT


def decode_cycles(codes, cpu, stall):
    """(cycles, instructions over the limit) for the encodings in codes."""
    over = sum(1 for c in codes if over_limit(c, cpu))
    return len(codes) / WIDTH[cpu] + over * stall, over
