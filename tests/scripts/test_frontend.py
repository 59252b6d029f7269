# SPDX-License-Identifier: MIT
"""The decoder rules the cycle model applies to Atom and Silvermont
(scripts/cyclemodel/frontend.py): prefixes and escape bytes counted from real
encodings, and the limit each core puts on them."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from cyclemodel.frontend import decode_cycles, over_limit, prefix_bytes  # noqa: E402

# encoding (as objdump prints it) -> (prefixes, escape bytes, over the limit on atom, on slm)
CASES = [
    ("01 c8", 0, 0, False, False),                       # add %ecx,%eax
    ("48 01 c8", 1, 0, False, False),                    # add %rcx,%rax
    ("66 0f fe c1", 1, 1, False, False),                 # paddd %xmm1,%xmm0
    ("66 41 0f fe c1", 2, 1, False, False),              # paddd %xmm9,%xmm0
    ("66 0f 38 0b c1", 1, 2, False, False),              # pmulhrsw %xmm1,%xmm0
    ("66 45 0f 38 0b e1", 2, 2, False, True),            # pmulhrsw %xmm9,%xmm12: REX and a two-byte escape
    ("66 44 0f 38 08 c1", 2, 2, False, True),            # psignw %xmm1,%xmm8
    ("66 48 0f 3a 44 c1 00", 2, 2, False, True),         # pclmulqdq with REX.W
    ("66 0f 3a 44 c1 11", 1, 2, False, False),           # pclmulqdq $0x11,%xmm1,%xmm0
    ("66 66 2e 0f 1f 84 00 00 00 00 00", 3, 1, False, True),  # data16 cs nopw: a padding no-op
    ("66 66 66 2e 0f 1f 84 00 00 00 00 00", 4, 1, True, True),
    ("f3 0f 6f 07", 1, 1, False, False),                 # movdqu (%rdi),%xmm0
    ("c5 f8 77", 1, 0, False, False),                    # vzeroupper: VEX carries the escape
]


class PrefixTest(unittest.TestCase):
    def test_encodings(self):
        for code, prefixes, escapes, atom, slm in CASES:
            with self.subTest(code):
                b = bytes.fromhex(code)
                self.assertEqual(prefix_bytes(b), (prefixes, escapes))
                self.assertEqual((over_limit(b, "atom"), over_limit(b, "slm")), (atom, slm))

    def test_decode_cycles(self):
        # two a cycle, plus the stated stall for each instruction over the limit
        codes = [bytes.fromhex(c) for c in ("01 c8", "66 0f fe c1", "66 45 0f 38 0b e1", "48 01 c8")]
        self.assertEqual(decode_cycles(codes, "slm", 3), (2 + 3, 1))
        self.assertEqual(decode_cycles(codes, "atom", 3), (2, 0))


if __name__ == "__main__":
    unittest.main()
