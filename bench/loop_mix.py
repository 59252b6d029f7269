#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Instruction mix of the innermost loops of the detector kernels, from the
disassembly of their object files: register copies, spill stores and reloads,
row loads, 4-byte stores, shuffles and arithmetic per loop iteration. With
the callgrind counts of scripts/bench it shows what a kernel spends beyond
its arithmetic.

    bench/loop_mix.py [--build-dir DIR] [object.o ...]
"""
import argparse
import collections
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KERNELS = ["mmse_1x2", "mmse_1x4", "mmse_2x2", "mmse_2x4"]
SHUFFLES = {"pshufd", "pshufb", "pshuflw", "pshufhw", "punpcklwd", "punpckhwd", "punpckldq", "punpckhdq",
            "punpcklqdq", "punpckhqdq", "shufps", "movhlps", "movlhps", "unpcklps", "unpckhps", "psrldq",
            "pslldq", "palignr"}
MOVES = {"movdqa", "movaps", "movdqu", "movups", "movq", "movd", "movss"}


def disassemble(obj):
    out = subprocess.run(["objdump", "-d", "--no-show-raw-insn", "-C", obj], capture_output=True, text=True,
                         check=True).stdout
    ins = []
    for line in out.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\t(\S+)\s*(.*)", line)
        if m:
            ins.append((int(m.group(1), 16), m.group(2), m.group(3)))
    return ins


def loops(ins):
    """(start, end) of every backward conditional branch."""
    found = []
    for addr, op, args in ins:
        if op.startswith("j") and op != "jmp":
            m = re.match(r"([0-9a-f]+) <", args)
            if m and int(m.group(1), 16) < addr:
                found.append((int(m.group(1), 16), addr))
    return found


def classify(op, args):
    stack = "(%rsp)" in args
    if op in MOVES and stack:
        return "spill store" if re.search(r"%xmm\d+,\s*\S*\(%rsp\)", args) else "reload"
    if stack:
        return "stack operand"
    if op in ("movdqa", "movaps") and "(" not in args:
        return "register copy"
    if op == "pxor" and len(set(re.findall(r"%xmm\d+", args))) == 1:
        return "zero idiom"
    if op in MOVES and re.match(r"^[^,]*\(", args):
        return "row load" if "%xmm" in args.split(",")[-1] else "load"
    if op in ("movd", "movss", "movq") and re.search(r",\s*\S*\(", args):
        return "4-byte store"
    if op in SHUFFLES:
        return "shuffle"
    if "%xmm" in args or op.startswith("cvt") or op == "rcpps":
        return "vector arithmetic" + (" (memory operand)" if "(" in args else "")
    return "scalar / loop"


def innermost(ins):
    """The innermost loop with the most vector instructions."""
    cands = loops(ins)
    best = None
    for s, e in cands:
        if any(s < s2 and e2 <= e and (s2, e2) != (s, e) for s2, e2 in cands):
            continue
        body = [x for x in ins if s <= x[0] <= e]
        nvec = sum(1 for _, _, a in body if "%xmm" in a)
        if best is None or nvec > best[0]:
            best = (nvec, s, e, body)
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("objects", nargs="*")
    args = ap.parse_args()
    objs = args.objects or [os.path.join(args.build_dir, "src", "CMakeFiles", "nupeq4_impl.dir", "mimo", k + ".cpp.o")
                            for k in KERNELS]
    for obj in objs:
        if not os.path.exists(obj):
            print(f"{obj}: not built", file=sys.stderr)
            continue
        best = innermost(disassemble(obj))
        if best is None:
            print(f"{os.path.basename(obj)}: no loop")
            continue
        _, s, e, body = best
        mix = collections.Counter(classify(op, a) for _, op, a in body)
        print(f"{os.path.basename(obj)}: loop {s:#x}-{e:#x}, {len(body)} instructions per iteration")
        for k, v in mix.most_common():
            print(f"  {v:4d}  {k}")


if __name__ == "__main__":
    main()
