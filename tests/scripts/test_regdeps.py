# SPDX-License-Identifier: MIT
"""The register dependencies the cycle model reads from instructions
(scripts/cyclemodel/regdeps.py): what each form reads and writes, and the
dependency bounds of small loops whose answer is known by hand."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from cyclemodel.regdeps import deps, parse, recurrence  # noqa: E402

F = "flags"

# instruction (as objdump prints it) -> (reads, writes)
CASES = [
    # plain arithmetic: both operands read, the destination and the flags written
    ("addl %ecx,%eax", {"rcx", "rax"}, {"rax", F}),
    ("paddd 16(%r8), %xmm3  # a comment", {"r8", "xmm3"}, {"xmm3"}),
    ("subq $0x10,%r9", {"r9"}, {"r9", F}),
    ("imul %esi,%edi", {"rsi", "rdi"}, {"rdi", F}),
    ("imul $0x3,%esi,%edi", {"rsi"}, {"rdi", F}),
    ("shl %cl,%edx", {"rcx", "rdx"}, {"rdx", F}),
    ("neg %r11", {"r11"}, {"r11", F}),
    # zero and all-ones idioms read nothing
    ("xor %eax,%eax", set(), {"rax", F}),
    ("pxor %xmm3,%xmm3", set(), {"xmm3"}),
    ("pcmpeqd %xmm1,%xmm1", set(), {"xmm1"}),
    ("sbb %eax,%eax", {"rax", F}, {"rax", F}),  # depends on the carry
    ("pandn %xmm2,%xmm2", {"xmm2"}, {"xmm2"}),  # not an idiom
    # moves, loads and shuffles with an immediate write without reading
    ("mov %rdi,%rax", {"rdi"}, {"rax"}),
    ("mov %eax,%ecx", {"rax"}, {"rcx"}),
    ("mov %al,%cl", {"rax", "rcx"}, {"rcx"}),  # 8-bit moves merge
    ("movzbl %al,%ecx", {"rax"}, {"rcx"}),
    ("movdqa 0x10(%rdi,%rcx,2),%xmm0", {"rdi", "rcx"}, {"xmm0"}),
    ("movdqu (%rip),%xmm0", set(), {"xmm0"}),  # rip is no dependency
    ("lea 0x8(%rsi,%rdx,4),%rax", {"rsi", "rdx"}, {"rax"}),
    ("pshufd $0x4e,%xmm1,%xmm2", {"xmm1"}, {"xmm2"}),
    ("pshufb %xmm1,%xmm2", {"xmm1", "xmm2"}, {"xmm2"}),  # the shuffle of the destination
    ("palignr $0x8,%xmm1,%xmm2", {"xmm1", "xmm2"}, {"xmm2"}),
    ("movd %eax,%xmm4", {"rax"}, {"xmm4"}),
    ("cvtdq2ps %xmm5,%xmm6", {"xmm5"}, {"xmm6"}),
    ("movss (%rdi),%xmm0", {"rdi"}, {"xmm0"}),  # a load zeroes the rest
    ("movss %xmm1,%xmm0", {"xmm1", "xmm0"}, {"xmm0"}),  # a register merges
    ("movhps 0x8(%rdi),%xmm0", {"rdi", "xmm0"}, {"xmm0"}),
    ("pextrw $0x1,%xmm2,%eax", {"xmm2"}, {"rax"}),
    ("pinsrw $0x1,%eax,%xmm2", {"rax", "xmm2"}, {"xmm2"}),
    ("pmulhrsw %xmm9,%xmm12", {"xmm9", "xmm12"}, {"xmm12"}),
    # stores: the data and the address read, nothing but a stack slot written
    ("movdqa %xmm0,(%rdi)", {"xmm0", "rdi"}, set()),
    ("movaps %xmm0,0x20(%rsp)", {"xmm0", "rsp"}, {"slot:0x20(%rsp)"}),
    ("addl $0x1,-0x8(%rbp)", {"rbp", "slot:-0x8(%rbp)"}, {"slot:-0x8(%rbp)", F}),
    ("movaps 0x20(%rsp),%xmm7", {"rsp", "slot:0x20(%rsp)"}, {"xmm7"}),
    # compares and tests write the flags only; their readers read them
    ("cmp %rdx,%rax", {"rdx", "rax"}, {F}),
    ("cmpq 0x0(%r8),%rbp", {"r8", "rbp"}, {F}),
    ("test %eax,%eax", {"rax"}, {F}),
    ("ptest %xmm1,%xmm2", {"xmm1", "xmm2"}, {F}),
    ("jne 1234 <f+0x10>", {F}, set()),
    ("jmp 1234 <f+0x10>", set(), set()),
    ("jmp *%rax", {"rax"}, set()),
    ("jmp *0x8(%rip)", set(), set()),
    ("cmovne %ecx,%eax", {"rcx", "rax", F}, {"rax"}),
    ("adc $0x0,%edx", {"rdx", F}, {"rdx", F}),
    ("sete %al", {F, "rax"}, {"rax"}),  # setcc writes a byte: merges
    # implicit operands
    ("push %rbx", {"rbx", "rsp"}, {"rsp"}),
    ("pop %rbx", {"rsp"}, {"rbx", "rsp"}),
    ("cltq", {"rax"}, {"rax"}),
    ("cqto", {"rax"}, {"rdx"}),
    ("mul %rcx", {"rcx", "rax"}, {"rax", "rdx", F}),
    ("divl %esi", {"rsi", "rax", "rdx"}, {"rax", "rdx", F}),
    ("xchg %rax,%rbx", {"rax", "rbx"}, {"rax", "rbx"}),
    # no register effects at all
    ("vzeroupper", set(), set()),
    ("endbr64", set(), set()),
    ("nopl 0x0(%rax,%rax,1)", set(), set()),
    ("ret", set(), set()),
]


class DepsTest(unittest.TestCase):
    def test_forms(self):
        for line, reads, writes in CASES:
            with self.subTest(line):
                self.assertEqual(deps(*parse(line)), (reads, writes))


def block(lines):
    return [parse(line) for line in lines]


class RecurrenceTest(unittest.TestCase):
    def test_known_loops(self):
        # (body, latencies, loop-carried bound, chain inside one pass)
        loops = [
            # one accumulator: its own latency per pass
            (["addl %ecx,%eax"], [1], 1.0, 1),
            # eax -> ebx in the pass, ebx -> eax into the next: 1 + 3 per pass
            (["addl %ebx,%eax", "imul %eax,%ebx"], [1, 3], 4.0, 4),
            # a value passed round three registers: a cycle of two passes, (2 + 3 + 1) / 2
            (["mov %eax,%edx", "mov %ebx,%eax", "lea 0x5(%rdx),%ebx"], [2, 1, 3], 3.0, 5),
            # through a stack slot: store, load, add
            (["mov %eax,0x8(%rsp)", "mov 0x8(%rsp),%eax", "add $0x1,%eax"], [1, 4, 1], 6.0, 6),
            # a zero idiom cuts the chain: nothing is carried
            (["pxor %xmm0,%xmm0", "paddd %xmm1,%xmm0"], [1, 1], 0.0, 2),
            # the loop counter's chain and an independent longer one: the longest
            (["pmulhrsw %xmm2,%xmm3", "sub $0x1,%ecx", "jne 10 <f>"], [5, 1, 1], 5.0, 5),
        ]
        for body, lat, bound, chain in loops:
            with self.subTest(body[0]):
                got = recurrence(block(body), lat)
                self.assertAlmostEqual(got[0], bound)
                self.assertEqual(got[1], chain)


if __name__ == "__main__":
    unittest.main()
