#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The recording stand-in for vec.h that scripts/two-layer-steps traces the
two-layer stages with (scripts/steptrace/mimo/vec.h) says, one line per
primitive, which instructions each primitive stands for: each line is
checked against what GCC (g++) compiles the real primitive of src/mimo/vec.h
to at -O2 with SSSE3, as a multiset of mnemonics without register-to-register
copies. (Clang writes vStoreHi64 as pshufd and movq; the steps keep GCC's
movhpd.) Without g++ the test is skipped (exit 77). The stand-in's "neg" (subtraction
from zero, folded) is checked as vSubI32(vZero(), x)."""
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STANDIN = os.path.join(ROOT, "scripts", "steptrace", "mimo", "vec.h")
LINE = re.compile(r"^inline (Vec128|void) (v\w+)\(([^)]*)\) \{ STEPTRACE_PRIM; (.*)\}$")
COPIES = ("movdqa", "movaps", "movapd")


def table():
    """name -> (return type, parameters, expected mnemonics)"""
    out = {}
    with open(STANDIN) as f:
        for line in f:
            m = LINE.match(line.strip())
            if m:
                ret, name, params, body = m.groups()
                mns = [mn for mn in re.findall(r'(?:ALU|UN|ST)\("(\w+)"', body) if mn != "neg"]
                out[name] = (ret, params, collections.Counter(mns))
    return out


def compiled(src):
    """function -> Counter of the mnemonics its code has (copies, ret, endbr64 left out)."""
    cxx = shutil.which("g++")
    with tempfile.TemporaryDirectory() as tmp:
        cpp, obj = os.path.join(tmp, "prims.cpp"), os.path.join(tmp, "prims.o")
        with open(cpp, "w") as f:
            f.write(src)
        subprocess.run([cxx, "-std=c++17", "-O2", "-msse2", "-mssse3", "-ffp-contract=off",
                        "-I", os.path.join(ROOT, "src"), "-c", cpp, "-o", obj], check=True)
        dump = subprocess.run(["objdump", "-d", "--no-show-raw-insn", obj], capture_output=True, text=True,
                              check=True).stdout
    funcs, cur = {}, None
    for line in dump.splitlines():
        m = re.match(r"^[0-9a-f]+ <(\w+)>:$", line)
        if m:
            cur = funcs.setdefault(m.group(1), collections.Counter())
            continue
        m = re.match(r"^\s+[0-9a-f]+:\s+(\S+)\s*(.*)$", line)
        if m and cur is not None:
            mn, ops = m.group(1), m.group(2)
            if mn in ("ret", "endbr64") or "nop" in line or mn.startswith("xchg"):
                continue
            if mn in COPIES and all(o.strip().startswith("%xmm") for o in ops.split(",")):
                continue
            cur[mn] += 1
    return funcs


def main():
    if shutil.which("g++") is None or shutil.which("objdump") is None:
        print("skipped: needs g++ and objdump")
        return 77
    t = table()
    if len(t) < 10:
        print("FAIL: read only %d primitive lines from %s" % (len(t), STANDIN))
        return 1
    src = ['#include "mimo/vec.h"']
    for name, (ret, params, _) in t.items():
        # An int parameter (a shift count) is a constant where the stages
        # use it: the wrapper passes one.
        ps = [p.strip() for p in params.split(",")]
        args = ", ".join("11" if p.startswith("int ") else p.split()[-1].lstrip("*") for p in ps)
        params = ", ".join(p for p in ps if not p.startswith("int "))
        src.append('extern "C" %s w_%s(%s) { return %s(%s); }' % (ret, name, params, name, args))
    src.append('extern "C" Vec128 w_neg(Vec128 a) { return vSubI32(vZero(), a); }')
    funcs = compiled("\n".join(src) + "\n")
    expect = {name: mns for name, (_, _, mns) in t.items()}
    expect["neg"] = collections.Counter({"pxor": 1, "psubd": 1})
    failures = []
    for name, mns in expect.items():
        got = funcs.get("w_" + name)
        if got != mns:
            failures.append("%s: the stand-in says %s, vec.h compiles to %s"
                            % (name, dict(sorted(mns.items())), dict(sorted((got or {}).items()))))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
