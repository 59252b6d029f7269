#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Each export reaches the implementation in its own slot of nupExportTable,
with the caller's arguments, and does nothing else.

Every export listed in the version script (in slot order) is run symbolically
over its disassembly, from its first instruction on. It may
  - pass control on as a tail call: jmp through its slot (jmp *slot(%rip), or
    the slot loaded into a register first) or straight to the slot's
    implementation, which link-time optimisation can see; or
  - call it the same way and return its result (builds without sibling calls:
    -O1), the stack arguments copied to the new frame; or
  - be the implementation: its instructions those of the function in its slot
    (link-time inlining).
On the way it may only move the stack pointer, push and pop, and copy values
between registers and its own frame. At the jump or call every argument
(count and widths from the public header) holds what the caller passed, the
stack pointer is back where it was for a tail call, and after a call the
result and the registers the caller keeps reach the final ret unchanged. Any
other instruction, a branch, a store outside its frame or a call elsewhere is
a finding. Slot k's implementation is the k-th entry of the table's
initialiser (export_table.cpp); under link-time optimisation the table itself
may be gone from the binary.
"""
import argparse
import re
import subprocess
import sys

ARG_REGS = ["rdi", "rsi", "rdx", "rcx", "r8", "r9"]
CALLEE_SAVED = ["rbx", "rbp", "r12", "r13", "r14", "r15"]
REG32 = {"eax": "rax", "ebx": "rbx", "ecx": "rcx", "edx": "rdx", "esi": "rsi", "edi": "rdi", "ebp": "rbp",
         "esp": "rsp"}
REG32.update({"r%dd" % i: "r%d" % i for i in range(8, 16)})
REG64 = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp"} | {"r%d" % i for i in range(8, 16)}
NOPS = {"endbr64", "nop", "nopw", "nopl"}
PADDING = NOPS | {"int3", "xchg", "data16", "cs"}  # what may follow a function's last instruction


def names_from_map(path):
    with open(path) as f:
        return re.findall(r"^\s*([A-Za-z_]\w*);\s*$", f.read(), re.M)


def strip_comments(text):
    return re.sub(r"//[^\n]*|/\*.*?\*/", " ", text, flags=re.S)


def parameters(header, name):
    """Widths in bytes (4 or 8) of the export's parameters, from its prototype."""
    text = strip_comments(header)
    m = re.search(r"\b%s\s*\(" % re.escape(name), text)
    if not m:
        raise SystemExit("%s: no prototype in the header" % name)
    depth, i = 1, m.end()
    while depth:
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        i += 1
    body = text[m.end():i - 1].strip()
    if body in ("", "void"):
        return []
    params, depth, start = [], 0, 0
    for j, c in enumerate(body + ","):
        depth += {"(": 1, "[": 1, ")": -1, "]": -1}.get(c, 0)
        if c == "," and depth == 0:
            params.append(body[start:j])
            start = j + 1
    return [8 if ("*" in p or "[" in p or "64" in p) else 4 for p in params]


def table_entries(source):
    """The initialiser of nupExportTable, in slot order."""
    text = strip_comments(source)
    m = re.search(r"\bnupExportTable\s*=\s*\{(.*?)\}\s*;", text, re.S)
    if not m:
        raise SystemExit("no initialiser of nupExportTable")
    return [e.strip() for e in m.group(1).split(",") if e.strip()]


def base_name(symbol):
    """foo from foo(int), foo.part.0, foo [clone .isra.0], foo+0x10 (demangled names)."""
    s = re.sub(r"\s*\[clone [^\]]*\]", "", symbol.split("+")[0])
    return re.split(r"[(.\s]", s)[0]


def disassemble(objdump, lib):
    """{function: [(address, text, target symbol or None)]} of the whole library."""
    out = subprocess.run([objdump, "-d", "-C", "-w", "--no-show-raw-insn", lib], check=True, capture_output=True,
                         text=True).stdout
    functions, current = {}, None
    for line in out.splitlines():
        m = re.match(r"^([0-9a-f]+) <(.*)>:$", line)
        if m:
            current = m.group(2)
            functions[current] = []
            continue
        m = re.match(r"^\s*([0-9a-f]+):\s*(.*)$", line)
        if current is None or not m:
            continue
        text = m.group(2).split("#")[0].strip()
        target = re.search(r"<(.+)>\s*$", m.group(2))
        functions[current].append((int(m.group(1), 16), text, target.group(1) if target else None))
    return functions


def body(insns):
    """The instructions up to the padding that follows the function."""
    out = list(insns)
    while out and out[-1][1].split()[:1] and out[-1][1].split()[0] in PADDING:
        out.pop()
    return out


def normalised(insns):
    """The instructions with addresses replaced by what they name."""
    result = []
    for _, text, target in insns:
        # Within the function a target is its offset; elsewhere, its name.
        where = "+" + target.split("+")[-1] if target and "+" in target else target
        t = re.sub(r"-?0x[0-9a-f]+\(%rip\)", "<%s>" % where, text)
        if re.match(r"^(j\w+|call)\s", t):
            t = re.sub(r"\s+[0-9a-f]+ <.*", "", t) + " " + str(where)
        result.append(t)
    return result


class Finding(Exception):
    pass


def slot_of(target):
    m = re.match(r"^nupExportTable(?:\.\w+)*(?:\+0x([0-9a-f]+))?$", target or "")
    if not m:
        return None
    offset = int(m.group(1) or "0", 16)
    return offset // 8 if offset % 8 == 0 else None


def forward(insns, slot, impl, widths):
    """Runs the entry symbolically; raises Finding unless it forwards."""
    regs = {r: ("arg", i) for i, r in enumerate(ARG_REGS)}
    regs.update({r: ("saved", r) for r in CALLEE_SAVED})
    regs["rax"] = None
    xmm = {}
    frame = {0: ("return address",)}
    for i in range(max(0, len(widths) - 6)):
        frame[8 + 8 * i] = ("arg", 6 + i)
    sp = 0
    called = False

    def holds(value, i):
        want = ("arg", i)
        return value == want or (widths[i] == 4 and value == ("low32", want))

    def check_saved():
        for r in CALLEE_SAVED:
            if regs.get(r) != ("saved", r):
                raise Finding("%s not as the caller left it" % r)

    def check_arguments(stack_base):
        for i in range(len(widths)):
            value = regs.get(ARG_REGS[i]) if i < 6 else frame.get(stack_base + 8 * (i - 6))
            if not holds(value, i):
                raise Finding("argument %d is not the caller's at the transfer" % (i + 1))

    def transfer_target(operand, target):
        """Returns when the operand reaches slot k or its implementation."""
        if operand.startswith("*%"):
            if regs.get(operand[2:]) != ("slot", slot):
                raise Finding("jump or call through %s, which does not hold slot %d" % (operand, slot))
            return
        if operand.startswith("*"):
            if "(%rip)" in operand and slot_of(target) == slot:
                return
            raise Finding("jump or call through %s (%s), not slot %d" % (operand, target, slot))
        if target and base_name(target) == impl and "+" not in target:
            return
        raise Finding("jump or call to %s, not %s" % (target, impl))

    def read(operand, size):
        if operand.startswith("%"):
            name = operand[1:]
            if name in REG64:
                return regs.get(name)
            if name in REG32:
                v = regs.get(REG32[name])
                return ("low32", v) if v is not None and v[0] != "low32" else v
            raise Finding("operand %s" % operand)
        m = re.match(r"^(-?0x[0-9a-f]+|\d*)\(%rsp\)$", operand)
        if m:
            off = sp + (int(m.group(1), 0) if m.group(1) else 0)
            v = frame.get(off)
            return ("low32", v) if size == 4 and v is not None and v[0] != "low32" else v
        raise Finding("reads %s" % operand)

    def write(operand, value):
        if operand.startswith("%"):
            name = operand[1:]
            if name in REG64:
                regs[name] = value
                return
            if name in REG32:
                regs[REG32[name]] = value
                return
            raise Finding("writes %s" % operand)
        m = re.match(r"^(-?0x[0-9a-f]+|\d*)\(%rsp\)$", operand)
        if m:
            off = sp + (int(m.group(1), 0) if m.group(1) else 0)
            if off >= 0:
                raise Finding("writes the caller's frame at %d(%%rsp) on entry" % off)
            frame[off] = value
            return
        raise Finding("writes %s" % operand)

    for _, text, target in insns:
        words = text.split()
        while words and words[0] in ("notrack", "bnd"):
            words = words[1:]
        if not words or words[0] in NOPS:
            continue
        op = words[0]
        args = " ".join(words[1:])
        operands = [a.strip() for a in re.split(r",(?![^(]*\))", args)] if args else []
        if op in ("jmp",) and not called:
            if sp != 0:
                raise Finding("tail jump with the stack pointer moved by %d" % sp)
            check_arguments(8)
            check_saved()
            transfer_target(operands[0], target)
            return
        if op == "call" and not called:
            transfer_target(operands[0], target)
            check_arguments(sp)
            called = True
            for r in ["rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11"]:
                regs[r] = None
            regs["rax"] = ("result",)
            xmm.clear()
            continue
        if op == "ret" and called:
            if sp != 0:
                raise Finding("returns with the stack pointer moved by %d" % sp)
            if regs.get("rax") != ("result",):
                raise Finding("the implementation's result is not returned")
            check_saved()
            return
        if op in ("push", "pushq"):
            value = read(operands[0], 8)  # the address is taken before the push
            sp -= 8
            frame[sp] = value
            continue
        if op in ("pop", "popq"):
            write(operands[0], frame.get(sp))
            sp += 8
            continue
        if op in ("sub", "add") and len(operands) == 2 and operands[1] == "%rsp" and operands[0].startswith("$"):
            n = int(operands[0][1:], 0)
            sp += -n if op == "sub" else n
            continue
        if op in ("mov", "movq", "movl") and len(operands) == 2:
            src, dst = operands
            if "(%rip)" in src:
                if slot_of(target) != slot or not dst.startswith("%") or dst[1:] not in REG64:
                    raise Finding("loads %s (%s)" % (src, target))
                regs[dst[1:]] = ("slot", slot)
                continue
            size = 4 if op == "movl" or (src.startswith("%") and src[1:] in REG32) or (
                dst.startswith("%") and dst[1:] in REG32) else 8
            value = read(src, size)
            write(dst, value)
            continue
        if op in ("movups", "movdqu", "movaps", "movdqa", "movapd", "movupd") and len(operands) == 2:
            src, dst = operands
            if src.startswith("%xmm"):
                lo, hi = xmm.get(src, (None, None))
                write(dst, lo)
                m = re.match(r"^(-?0x[0-9a-f]+|\d*)\(%rsp\)$", dst)
                off = int(m.group(1), 0) if m and m.group(1) else 0
                write("%s(%%rsp)" % hex(off + 8), hi)
            elif dst.startswith("%xmm"):
                m = re.match(r"^(-?0x[0-9a-f]+|\d*)\(%rsp\)$", src)
                if not m:
                    raise Finding("loads %s" % src)
                off = int(m.group(1), 0) if m.group(1) else 0
                xmm[dst] = (read(src, 8), read("%s(%%rsp)" % hex(off + 8), 8))
            else:
                raise Finding(text)
            continue
        raise Finding("does more than forward: %s" % text)
    raise Finding("ends without passing control on")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--lib", required=True)
    ap.add_argument("--map", required=True, help="the version script: the exports in slot order")
    ap.add_argument("--header", required=True, help="the public header: each export's parameters")
    ap.add_argument("--table", required=True, help="the source that initialises nupExportTable")
    a = ap.parse_args()
    names = names_from_map(a.map)
    with open(a.header) as f:
        header = f.read()
    with open(a.table) as f:
        impls = table_entries(f.read())
    functions = disassemble(a.objdump, a.lib)
    by_base = {}
    for fn in functions:
        by_base.setdefault(base_name(fn), []).append(fn)
    failures = 0
    if len(names) != 15 or len(impls) != len(names):
        print("FAIL: %d exports in the version script, %d slots in the table, not 15" % (len(names), len(impls)))
        failures += 1
    for slot, (name, impl) in enumerate(zip(names, impls)):
        if name not in functions:
            print("FAIL: %s: not in the library's code" % name)
            failures += 1
            continue
        insns = body(functions[name])
        try:
            forward(insns, slot, impl, parameters(header, name))
            print("ok:   %s reaches slot %d, %s" % (name, slot, impl))
            continue
        except Finding as e:
            why = str(e)
        copies = [f for f in by_base.get(impl, []) if f != name]
        if any(normalised(body(functions[f])) == normalised(insns) for f in copies):
            print("ok:   %s is slot %d's %s, inlined" % (name, slot, impl))
            continue
        print("FAIL: %s (slot %d, %s): %s" % (name, slot, impl, why))
        for _, text, _ in insns[:40]:
            print("        " + text)
        failures += 1
    print("%d finding(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
