#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Whether the detectors' code fits the small cores the library targets.

    code_fit.py --lib libnupeq4.so [--objdump objdump] [--nm nm]

For each detector export, the functions one call runs (the export, its
checked entry and kernel, and every library function they reach by direct
calls) and their total size, at most
16 KiB each (the target cores have 32 KiB of instruction cache, and a caller
runs other code between calls). In the innermost loops of those functions,
no instruction may take more than three bytes of prefixes and escape (a REX
prefix on a 66 0F 38 instruction, for xmm8-15 or r8-r15, makes four), which
Silvermont-family decoders take several cycles over; the 1X4 kernel's
loops are compiled C++ whose registers the compiler chooses, so theirs are
listed, not checked (the other kernels' hot loops are generated steps). The
library's .text, all of its code, at most 80 KiB.
"""
import argparse
import re
import subprocess
import sys

DETECTORS = ["1X2", "1X4", "2X2", "2X4"]
CHECKED_LOOPS = ["1X2", "2X2", "2X4"]
MAX_CODE = 16 * 1024
MAX_TEXT = 80 * 1024
LEGACY = {"66", "f2", "f3", "2e", "3e", "26", "64", "65", "36", "f0"}


def functions(objdump, lib):
    """address -> (name, [(address, bytes, text)])"""
    out = subprocess.run([objdump, "-d", "-C", "-w", lib], capture_output=True,
                         text=True, check=True).stdout
    funcs, cur = {}, None
    for line in out.splitlines():
        m = re.match(r"^([0-9a-f]+) <(.+)>:$", line)
        if m:
            cur = int(m.group(1), 16)
            funcs[cur] = (m.group(2), [])
            continue
        m = re.match(r"^\s*([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*(.*)$", line)
        if m and cur is not None:
            funcs[cur][1].append((int(m.group(1), 16), m.group(2).split(), m.group(3)))
    return funcs


def sizes(nm, lib):
    out = subprocess.run([nm, "-S", lib], capture_output=True, text=True, check=True).stdout
    res = {}
    for line in out.splitlines():
        p = line.split()
        if len(p) == 4 and p[2].lower() == "t":
            res[int(p[0], 16)] = int(p[1], 16)
    return res


def prefix_bytes(b):
    """Legacy prefixes, REX and escape bytes in front of the opcode."""
    i = 0
    while i < len(b) and b[i] in LEGACY:
        i += 1
    if i < len(b) and re.match(r"4[0-9a-f]$", b[i]):
        i += 1
    if i < len(b) and b[i] == "0f":
        i += 1
        if i < len(b) and b[i] in ("38", "3a"):
            i += 1
    return i


def short(name):
    return name.replace("(anonymous namespace)::", "").split("(")[0]


def reached(funcs, start):
    seen, todo = set(), [start]
    while todo:
        f = todo.pop()
        if f in seen or f not in funcs:
            continue
        seen.add(f)
        for _, _, text in funcs[f][1]:
            m = re.match(r"(?:call|jmp)\s+([0-9a-f]+) <", text)
            if m and int(m.group(1), 16) in funcs and int(m.group(1), 16) != f:
                todo.append(int(m.group(1), 16))
    return seen


def innermost_loops(insns):
    loops = []
    for addr, _, text in insns:
        m = re.match(r"j\w+\s+([0-9a-f]+) <", text)
        if m and int(m.group(1), 16) <= addr:
            loops.append((int(m.group(1), 16), addr))
    return [l for l in loops if not any(o != l and l[0] <= o[0] and o[1] <= l[1] for o in loops)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", required=True)
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--nm", default="nm")
    a = ap.parse_args()
    funcs = functions(a.objdump, a.lib)
    size = sizes(a.nm, a.lib)
    by_name = {name.split("(")[0]: addr for addr, (name, _) in funcs.items()}
    bad = []
    for d in DETECTORS:
        export = by_name.get("nupsMimoMMSE_%s_16sc" % d)
        if export is None:
            bad.append("no export for " + d)
            continue
        # The export jumps through the export table to the checked entry,
        # which calls the kernel through a pointer.
        run = {export}
        for entry in ("ownCheckedMimoMMSE_%s_16sc" % d, "ownMimoMMSE_%s_16sc" % d):
            if entry not in by_name:
                bad.append("no function " + entry)
                continue
            run |= reached(funcs, by_name[entry])
        total = sum(size.get(f, 0) for f in run)
        parts = ", ".join("%s %d" % (short(funcs[f][0]), size.get(f, 0))
                          for f in sorted(run, key=lambda f: -size.get(f, 0)))
        print("%s: %d bytes of code (%s)" % (d, total, parts))
        if total > MAX_CODE:
            bad.append("%s runs %d bytes of code, more than %d" % (d, total, MAX_CODE))
        long_prefixes = []
        for f in run:
            insns = funcs[f][1]
            for lo, hi in innermost_loops(insns):
                for addr, b, text in insns:
                    if lo <= addr <= hi and prefix_bytes(b) > 3:
                        long_prefixes.append("%x %s" % (addr, text))
        if long_prefixes:
            what = "%s: %d loop instructions with more than three bytes of prefixes and escape, e.g. %s" % (
                d, len(long_prefixes), "; ".join(long_prefixes[:3]))
            if d in CHECKED_LOOPS:
                bad.append(what)
            else:
                print("listed, not checked: " + what)
    text = subprocess.run([a.objdump, "-h", a.lib], capture_output=True, text=True, check=True).stdout
    m = re.search(r"\.text\s+([0-9a-f]+)", text)
    if m:
        text_size = int(m.group(1), 16)
        print(".text: %d bytes" % text_size)
        if text_size > MAX_TEXT:
            bad.append(".text is %d bytes, more than %d" % (text_size, MAX_TEXT))
    else:
        bad.append("no .text section")
    for b in bad:
        print("FAIL: " + b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
