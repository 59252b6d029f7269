# SPDX-License-Identifier: MIT
"""What an x86-64 instruction (AT&T syntax, as objdump -d prints it) reads and
writes, and the dependency bounds of a block of them.

    parse(line)             (op, args) of one line of AT&T assembly ("addl %eax, %ebx")
    deps(op, args)          (reads, writes): sets of names, below
    reg_name(operand)       the full register an operand names ("%eax" -> "rax",
                            "%xmm3" and "%ymm3" -> "xmm3"), or None
    mem_regs(operand)       the base and index registers of a memory operand
    stack_slot(operand)     "slot:<operand>" for an operand on the stack (rsp or
                            rbp based), else None
    recurrence(block, lat)  (bound, chain): the block's loop-carried bound and
                            its longest chain inside one pass (cycles), from
                            each instruction's latency lat[i]

Names: general registers by their 64-bit name (rax .. r15), vector registers
as xmm0 .. xmm15, "flags" for the arithmetic flags, and stack slots. A block
is a list of (op, args) pairs or of objects with .op and .args.

Rules: zero idioms (pxor %x,%x, xorl %eax,%eax, pcmpeqd %x,%x ...) read
nothing; moves, shuffles with an immediate, conversions and loads write their
destination without reading it, except 8- and 16-bit moves and setcc into a
partial register, which merge; compares and tests write only the flags;
implicit operands count (push and pop move rsp, one-operand mul and div use
rax and rdx, cltq and cqto, xchg writes both operands). Memory other than
stack slots is taken as independent, as llvm-mca takes it; rip is no
dependency.
"""
import re

GPR = {}
for _r in "abcd":
    for _n in ("r%sx", "e%sx", "%sx", "%sl", "%sh"):
        GPR[_n % _r] = "r%sx" % _r
for _r in ("si", "di", "bp", "sp"):
    for _n in ("r%s", "e%s", "%s", "%sl"):
        GPR[_n % _r] = "r" + _r
for _i in range(8, 16):
    for _s in ("", "d", "w", "b"):
        GPR["r%d%s" % (_i, _s)] = "r%d" % _i

WRITE_ONLY = re.compile(
    r"^(mov[a-z]*|lea[lqw]?|pshuf[dlh]w?|pshufd|cvt\w+|rcp[ps]s|rsqrt[ps]s|sqrt[ps][sd]|set\w+|pmovmskb|"
    r"movmsk\w+|pextr\w+|popcnt\w*|lzcnt\w*|tzcnt\w*|bs[fr]\w*)$")
MERGING_MOVES = re.compile(r"^(movss|movsd|movlps|movhps|movlpd|movhpd|movhlps|movlhps)$")
ZERO_IDIOM = re.compile(r"^(xor[lqwb]?|sub[lqwb]?|pxor|xorps|xorpd|psub[bwdq]|psubs[bw]|psubus[bw]|pcmpgt[bwdq]|"
                        r"pcmpeq[bwdq]|pandn|andnps|andnpd|sbb[lq]?)$")
NO_FLAGS = re.compile(r"^(mov|lea|p[a-z]|cvt|rcp|rsqrt|sqrt|[a-z]+p[sd]$|[a-z]+s[sd]$|set|cmov|j|nop|bswap|"
                      r"call|ret|push|pop|not|vzero|endbr|[lsm]fence|xchg|cltq|cwtl|cltd|cqto|leave)")
FLAG_READERS = re.compile(r"^(j(?!mp)\w+|cmov\w+|set\w+|adc\w*|sbb\w*)$")
CMP_ONLY = re.compile(r"^(cmp\w*|test\w*|bt[lqw]?|ptest|u?comis[sd])$")
MUL_DIV = re.compile(r"^(i?mul|i?div)[bwlq]?$")
PARTIAL = re.compile(r"^%([abcd][lhx]|[sd]il?|[bs]pl?|r\d+[wb])$")


def parse(line):
    """(mnemonic, operands) of one instruction line; a comment after # is dropped."""
    op, _, args = line.split("#")[0].strip().partition(" ")
    return op, args.strip()


def split_operands(args):
    """The operands of an AT&T operand list (commas inside parentheses kept)."""
    ops, depth, cur = [], 0, ""
    for ch in args:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            ops.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        ops.append(cur.strip())
    return ops


def reg_name(op):
    op = op.lstrip("*")
    if op.startswith("%"):
        r = op[1:]
        if r.startswith("xmm") or r.startswith("ymm"):
            return "xmm" + r[3:]
        return GPR.get(r, r)
    return None


def mem_regs(op):
    if "(" not in op:
        return []
    return [GPR.get(r, r) for r in re.findall(r"%(\w+)", op) if r != "rip"]


def stack_slot(op):
    m = re.match(r"^(-?(?:0x)?[0-9a-f]*)\((%rsp|%rbp)\)$", op)
    return "slot:" + op if m else None


def dest_is_read(op, ops):
    """Whether an instruction with these operands reads its destination (the last one)."""
    if len(ops) == 1:  # inc, neg, not, bswap, shift by one
        return not op.startswith("set") or PARTIAL.match(ops[0]) is not None
    if MERGING_MOVES.match(op):
        # a load into movss/movsd zeroes the rest; every other form merges
        return op not in ("movss", "movsd") or all(reg_name(o) for o in ops)
    if op.startswith(("movz", "movs")):  # movzbl, movsbl, movslq, ...
        return False
    if WRITE_ONLY.match(op) or (op.startswith("imul") and len(ops) == 3):
        return op.startswith("mov") and PARTIAL.match(ops[-1]) is not None  # 8- and 16-bit moves merge
    return True


def deps(op, args):
    """(reads, writes) of one instruction: registers, flags and stack slots."""
    args = args.split("#")[0].strip()
    ops = split_operands(args)
    if op.startswith("nop") or op.startswith("call") or op.startswith("ret"):
        return set(), set()
    if op.startswith("j"):
        reads = {"flags"} if FLAG_READERS.match(op) else set()
        if ops and ops[0].startswith("*"):  # indirect: its register or memory operand
            r = reg_name(ops[0])
            reads.update([r] if r else mem_regs(ops[0]))
        return reads, set()
    reads, writes = set(), set()
    for o in ops:
        reads.update(mem_regs(o))
    if FLAG_READERS.match(op):
        reads.add("flags")
    if not NO_FLAGS.match(op):
        writes.add("flags")
    if op.startswith("ucomis") or op.startswith("comis") or op == "ptest":
        writes.add("flags")
    if op.startswith("push"):
        return reads | {r for r in map(reg_name, ops) if r} | {"rsp"}, {"rsp"}
    if op.startswith("pop"):
        return reads | {"rsp"}, {r for r in map(reg_name, ops) if r} | {"rsp"}
    if op == "leave":
        return {"rbp"}, {"rsp", "rbp"}
    if op in ("cltq", "cwtl"):
        return {"rax"}, {"rax"}
    if op in ("cltd", "cqto"):
        return {"rax"}, {"rdx"}
    if MUL_DIV.match(op) and len(ops) == 1:  # rdx:rax = rax * src, rax, rdx = rdx:rax / src
        src = {r for r in [reg_name(ops[0]), stack_slot(ops[0])] if r}
        return reads | src | {"rax"} | ({"rdx"} if "div" in op else set()), {"rax", "rdx", "flags"}
    if op.startswith("xchg") and len(ops) == 2:
        both = {r for o in ops for r in (reg_name(o), stack_slot(o)) if r}
        return reads | both, writes | both
    if not ops:
        return reads, writes
    dst = ops[-1]
    srcs = ops[:-1]
    dreg = reg_name(dst)
    same = len(srcs) == 1 and reg_name(srcs[0]) is not None and reg_name(srcs[0]) == dreg
    if ZERO_IDIOM.match(op) and same and op not in ("pandn", "andnps", "andnpd", "sbb", "sbbl", "sbbq"):
        writes.add(dreg)
        return reads - {dreg}, writes
    for s in srcs:
        r = reg_name(s)
        if r:
            reads.add(r)
        slot = stack_slot(s)
        if slot:
            reads.add(slot)
    if CMP_ONLY.match(op):
        if dreg:
            reads.add(dreg)
        slot = stack_slot(dst)
        if slot:
            reads.add(slot)
        return reads, writes
    read_dst = dest_is_read(op, ops)
    if dreg:
        writes.add(dreg)
        if read_dst:
            reads.add(dreg)
    else:
        slot = stack_slot(dst)
        if slot:
            writes.add(slot)
            if read_dst and not op.startswith("mov"):
                reads.add(slot)
    return reads, writes


def _op_args(ins):
    return (ins.op, ins.args) if hasattr(ins, "op") else ins


def recurrence(block, lat):
    """(bound, chain) of a block run as a loop body.

    The dependency graph of one pass: a read with no earlier writer in the pass
    depends on the last writer of the previous pass. bound is the graph's
    maximum cycle ratio (latency around a cycle over the passes it spans;
    Karp's algorithm on the loop-carried values), what the loop would take
    with unlimited execution resources; chain the longest chain inside one
    pass (what a caller waiting for a straight-line block's result sees).
    """
    n = len(block)
    rw = [deps(*_op_args(ins)) for ins in block]
    last = {}
    for i, (_, w) in enumerate(rw):
        for x in w:
            last[x] = i
    fwd = [[] for _ in range(n)]  # u -> v, u < v, same iteration
    carried = {}  # last writer s -> readers in the next iteration
    cur = {}
    for j, (r, w) in enumerate(rw):
        for x in r:
            if x in cur:
                fwd[cur[x]].append(j)
            elif x in last:
                carried.setdefault(last[x], set()).add(j)
        for x in w:
            cur[x] = j
    # longest chain inside one iteration
    done = [0] * n
    for u in range(n):
        done[u] = max(done[u], lat[u])
        for v in fwd[u]:
            done[v] = max(done[v], done[u] + lat[v])
    chain = max(done) if done else 0
    sources = sorted(carried)
    if not sources:
        return 0.0, chain
    index = {s: k for k, s in enumerate(sources)}
    m = len(sources)
    R = [[None] * m for _ in range(m)]
    for s in sources:
        dist = [None] * n
        for j in carried[s]:
            dist[j] = max(dist[j] or 0, lat[s])
        for u in range(n):
            if dist[u] is None:
                continue
            for v in fwd[u]:
                d = dist[u] + lat[u]
                if dist[v] is None or d > dist[v]:
                    dist[v] = d
        for c in sources:
            if dist[c] is not None:
                R[index[s]][index[c]] = dist[c]
    # Karp: D[k][v] = heaviest walk of k edges ending at v
    NEG = float("-inf")
    D = [[0.0] * m] + [[NEG] * m for _ in range(m)]
    for k in range(1, m + 1):
        prev, row = D[k - 1], D[k]
        for u in range(m):
            if prev[u] == NEG:
                continue
            for v in range(m):
                w = R[u][v]
                if w is not None and prev[u] + w > row[v]:
                    row[v] = prev[u] + w
    best = 0.0
    for v in range(m):
        if D[m][v] == NEG:
            continue
        worst = min((D[m][v] - D[k][v]) / (m - k) for k in range(m) if D[k][v] != NEG)
        best = max(best, worst)
    return best, chain
