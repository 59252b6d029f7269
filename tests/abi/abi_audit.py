#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Audit of the built libraries: what a caller and a loader can see of them.

libnupeq4.so:
  - dynamic exports are exactly the fifteen entry points;
  - imports are ownGetFeature plus the weak hooks of the C runtime's start files
    (and memcpy, memset, memmove in a build without optimisation, --unoptimised);
  - NEEDED is the core library (and the C library at most), SONAME is the
    one the build gives it (--soname, --core-soname: from CMake);
  - full RELRO (GNU_RELRO and BIND_NOW), no executable stack, no text
    relocations, no segment both writable and executable;
  - the code holds no VEX/EVEX/XOP-encoded instruction but vzeroupper and
    nothing beyond SSSE3; pclmulqdq appears only in functions that the sources
    compile for it (the target("pclmul") attribute), and the folding code does
    use it;
  - vzeroupper runs only behind a test of the vector-state gate's answer, and
    xgetbv only where the gate learns it (behind a test of cpuid's answer, the
    answer then stored): rules on each function's control flow, not on names,
    so they hold for inlined, cloned and renamed code (-O1 to -O3, LTO, GCC
    and Clang; see gate_findings).
libnupcore.so exports ownGetFeature and nothing else.

Every finding is printed; the exit status is 1 when there is any.
"""
import argparse
import os
import re
import subprocess
import sys

EXPORTS = {
    "nupeGetLibVersion",
    "nupsCRC16_1u", "nupsCRC16_8u",
    "nupsCRC24a_1u", "nupsCRC24a_8u",
    "nupsCRC24b_1u", "nupsCRC24b_8u",
    "nupsCRC24c_1u", "nupsCRC24c_8u",
    "nupsCRC_8u", "nupsGenCRCOptPoly_8u",
    "nupsMimoMMSE_1X2_16sc", "nupsMimoMMSE_1X4_16sc",
    "nupsMimoMMSE_2X2_16sc", "nupsMimoMMSE_2X4_16sc",
}
REQUIRED_IMPORTS = {"ownGetFeature"}
# Referenced weakly by the start files of every shared object; never bound to
# anything the library calls on its own.
RUNTIME_WEAK = {"__cxa_finalize", "_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable",
                "__gmon_start__"}
# Optimised builds (GCC and Clang, -O1 to -O3, LTO) import nothing else; at -O0
# Clang calls these for aggregate copies and clears whatever the flags say.
UNOPTIMISED_IMPORTS = {"memcpy", "memset", "memmove"}
# NEEDED: the core library (its SONAME from the build, --core-soname) and the C library.
ALLOWED_NEEDED = {"libc.so.6"}
REQUIRED_NEEDED = set()

# Instructions of extensions newer than SSSE3 that keep the legacy encoding
# (VEX, EVEX and XOP encodings are caught separately, by their bytes and names).
BEYOND_SSSE3 = set("""
blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa mpsadbw packusdw
pblendvb pblendw pcmpeqq pextrb pextrd pextrq phminposuw pinsrb pinsrd pinsrq pmaxsb pmaxsd
pmaxud pmaxuw pminsb pminsd pminud pminuw pmovsxbd pmovsxbq pmovsxbw pmovsxdq pmovsxwd
pmovsxwq pmovzxbd pmovzxbq pmovzxbw pmovzxdq pmovzxwd pmovzxwq pmuldq pmulld ptest roundpd
roundps roundsd roundss
crc32 crc32b crc32w crc32l crc32q pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq popcnt
extrq insertq movntsd movntss
aesdec aesdeclast aesenc aesenclast aesimc aeskeygenassist
sha1msg1 sha1msg2 sha1nexte sha1rnds4 sha256msg1 sha256msg2 sha256rnds2
gf2p8affineinvqb gf2p8affineqb gf2p8mulb
lzcnt tzcnt movbe adcx adox rdrand rdseed rdpid clflushopt clwb
xbegin xend xabort xtest
movdiri movdir64b enqcmd serialize
""".split())
VZEROUPPER = [0xC5, 0xF8, 0x77]
CLMUL = {"pclmulqdq", "pclmullqlqdq", "pclmulhqlqdq", "pclmullqhqdq", "pclmulhqhqdq"}
PREFIX_WORDS = {"rep", "repz", "repnz", "repe", "repne", "lock", "data16", "data32", "addr32",
                "cs", "ds", "es", "fs", "gs", "ss", "bnd", "notrack", "xacquire", "xrelease"}
LEGACY_PREFIX_BYTES = {0x66, 0x67, 0xF2, 0xF3, 0x2E, 0x3E, 0x26, 0x64, 0x65, 0x36, 0xF0}
WIDE_REGISTER = re.compile(r"%([yz]mm\d+|k[0-7])\b")
# The three-byte opcode maps 0F 38 and 0F 3A hold SSSE3's additions and, apart
# from them, only newer extensions: an allowlist by encoding behind the names.
SSSE3_0F38 = set(range(0x00, 0x0C)) | {0x1C, 0x1D, 0x1E}
SSSE3_0F3A = {0x0F}
PCLMUL_0F3A = 0x44


class Audit:
    def __init__(self):
        self.findings = []

    def fail(self, what):
        self.findings.append(what)
        print("FAIL: " + what)

    def ok(self, what):
        print("ok:   " + what)


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def dynamic_symbols(nm, lib, which):
    names = set()
    weak = set()
    for line in run([nm, "-D", which, lib]).splitlines():
        parts = line.split()
        if not parts:
            continue
        name = parts[-1].split("@")[0]
        kind = parts[-2] if len(parts) >= 2 else ""
        names.add(name)
        if kind in ("w", "v"):
            weak.add(name)
    return names, weak


def dynamic_section(readelf, lib):
    needed, soname, flags, tags = [], None, "", set()
    for line in run([readelf, "-dW", lib]).splitlines():
        m = re.match(r"\s*0x[0-9a-f]+\s+\((\w+)\)\s+(.*)", line)
        if not m:
            continue
        tag, value = m.groups()
        tags.add(tag)
        if tag == "NEEDED":
            needed.append(re.search(r"\[(.*)\]", value).group(1))
        elif tag == "SONAME":
            soname = re.search(r"\[(.*)\]", value).group(1)
        elif tag in ("FLAGS", "FLAGS_1"):
            flags += " " + value
    return needed, soname, flags, tags


def program_headers(readelf, lib):
    headers = []
    for line in run([readelf, "-lW", lib]).splitlines():
        parts = line.split()
        if parts and re.fullmatch(r"[A-Z_]+", parts[0]) and len(parts) >= 8 and parts[1].startswith("0x"):
            # Type Offset VirtAddr PhysAddr FileSiz MemSiz Flg... Align
            headers.append((parts[0], "".join(parts[6:-1])))
    return headers


CLMUL_TARGET = re.compile(r'target\s*\(\s*"[^"]*pclmul[^"]*"')


def attribute_groups(code):
    """(start, end) of every __attribute__((...)) and [[...]] in code."""
    groups = []
    for m in re.finditer(r"__attribute__\s*\(|\[\[", code):
        if code[m.start()] == "[":
            close = code.find("]]", m.end())
            groups.append((m.start(), close + 2 if close >= 0 else len(code)))
            continue
        depth, i = 1, m.end()
        while i < len(code) and depth:
            depth += {"(": 1, ")": -1}.get(code[i], 0)
            i += 1
        groups.append((m.start(), i))
    return groups


def clmul_function_names(src_dir):
    """Names of the functions the sources compile for carry-less multiplication:
    those declared with a target attribute that names pclmul, directly or
    through a macro."""
    texts = []
    for base, _, files in os.walk(src_dir):
        for f in files:
            if f.endswith((".cpp", ".h", ".hpp", ".cc")):
                with open(os.path.join(base, f), encoding="utf-8") as fh:
                    texts.append(re.sub(r"//[^\n]*|/\*.*?\*/", " ", fh.read(), flags=re.S))
    macros = set()
    for text in texts:
        for m in re.finditer(r"^\s*#\s*define\s+(\w+)\s+(.*)$", text, re.M):
            if CLMUL_TARGET.search(m.group(2)):
                macros.add(m.group(1))
    macro = re.compile(r"\b(?:%s)\b" % "|".join(map(re.escape, sorted(macros)))) if macros else None
    names = set()
    for text in texts:
        code = re.sub(r"^\s*#[^\n]*", " ", text, flags=re.M)
        groups = attribute_groups(code)
        hits = [a for a, b in groups if CLMUL_TARGET.search(code[a:b])]
        if macro:
            hits += [m.start() for m in macro.finditer(code)]
        for at in hits:
            start = max(code.rfind(c, 0, at) for c in ";{}") + 1
            ends = [i for i in (code.find("{", at), code.find(";", at)) if i >= 0]
            end = min(ends) if ends else len(code)
            decl = code[start:end]
            for a, b in sorted(attribute_groups(decl), reverse=True):
                decl = decl[:a] + " " + decl[b:]
            if macro:
                decl = macro.sub(" ", decl)
            fn = re.search(r"([A-Za-z_]\w*)\s*(?:<[^()]*>)?\s*\(", decl)
            if fn:
                names.add(fn.group(1))
    return names


def base_name(demangled):
    """Unqualified function name of a demangled symbol, clone suffixes dropped."""
    name = re.sub(r"\s*\[clone [^\]]*\]", "", demangled)
    name = name.split(".")[0] if "(" not in name else name
    if name.endswith(")"):
        depth = 0
        for i in range(len(name) - 1, -1, -1):
            depth += {")": 1, "(": -1}.get(name[i], 0)
            if depth == 0:
                name = name[:i]
                break
    while name.endswith(">"):
        depth = 0
        for i in range(len(name) - 1, -1, -1):
            depth += {">": 1, "<": -1}.get(name[i], 0)
            if depth == 0:
                name = name[:i]
                break
    return re.split(r"::|\s", name.strip())[-1].split(".")[0]


# The vector-state gate, found by what its code does rather than by names
# (which inlining, cloning and link-time optimisation change):
#   - xgetbv, which faults unless cpuid reports OSXSAVE, runs only behind a
#     test of cpuid's answer, and its function then keeps the answer: a store
#     to a writable object (the gate's state) follows it;
#   - vzeroupper, which faults without AVX, runs only behind a test of the
#     gate's answer: every path from its function's entry to it passes a
#     conditional branch on a value read from the gate's state, returned by a
#     function that reads or writes it, or computed from cpuid or xgetbv.
# Both are checked on each function's control-flow graph with a forward
# analysis of which registers, stack slots and flags carry such a value.
GPR = {}
for _full, _names in {
        "rax": "eax ax al ah", "rbx": "ebx bx bl bh", "rcx": "ecx cx cl ch", "rdx": "edx dx dl dh",
        "rsi": "esi si sil", "rdi": "edi di dil", "rbp": "ebp bp bpl", "rsp": "esp sp spl"}.items():
    GPR[_full] = _full
    for _n in _names.split():
        GPR[_n] = _full
for _i in range(8, 16):
    for _suffix in ("", "d", "w", "b"):
        GPR["r%d%s" % (_i, _suffix)] = "r%d" % _i
CALLER_SAVED = ["rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11"]
COMPARES = ("cmp", "test", "bt", "ucomis", "comis")
COPIES = ("mov", "lea", "cvt")


def split_operands(text):
    """Mnemonic (prefixes dropped), operands, the RIP-relative address objdump resolved."""
    code, _, comment = text.partition("#")
    words = code.split(None, 1)
    while words and words[0] in PREFIX_WORDS:
        words = words[1].split(None, 1) if len(words) > 1 else []
    if not words:
        return "", [], None
    ops = [o.strip() for o in re.split(r",(?![^(]*\))", words[1])] if len(words) > 1 else []
    m = re.match(r"\s*([0-9a-f]+)\b", comment)
    rip = int(m.group(1), 16) if m and "(%rip)" in code else None
    return words[0], ops, rip


def branch_target(ops):
    m = re.match(r"^([0-9a-f]+)\b", ops[0]) if ops else None
    return int(m.group(1), 16) if m else None


def location(op, rip):
    """What an operand names for the analysis: a register, a stack slot, the
    object at a RIP-relative address, or None."""
    if op.startswith("%"):
        return GPR.get(op[1:], op[1:])
    if "(%rip)" in op:
        return ("obj", rip)
    if re.search(r"\(%r[sb]p\)$", op):
        return ("stack", op)
    return None


def blocks_of(insns):
    """Basic blocks: {start: [instructions]}, {start: successor starts}."""
    addrs = {a for _, _, a in insns}
    leaders = {insns[0][2]} if insns else set()
    for i, (_, text, addr) in enumerate(insns):
        mn, ops, _ = split_operands(text)
        if mn.startswith("j") or mn in ("ret", "ud2", "hlt"):
            t = branch_target(ops)
            if t in addrs:
                leaders.add(t)
            if i + 1 < len(insns):
                leaders.add(insns[i + 1][2])
    blocks, succ, start = {}, {}, None
    for i, insn in enumerate(insns):
        if insn[2] in leaders:
            start = insn[2]
            blocks[start] = []
        blocks[start].append(insn)
    for start, body in blocks.items():
        mn, ops, _ = split_operands(body[-1][1])
        nxt = [a for a in sorted(blocks) if a > start][:1]
        t = branch_target(ops)
        if mn == "jmp":
            succ[start] = [t] if t in blocks else []
        elif mn.startswith("j"):
            succ[start] = ([t] if t in blocks else []) + nxt
        elif mn in ("ret", "ud2", "hlt"):
            succ[start] = []
        else:
            succ[start] = nxt
    return blocks, succ


def step(state, text, sources, calls):
    """state = (carrying locations, flags carry), after one instruction.
    Locations: registers ("rax") and stack slots (("stack", operand)), with
    ("addr", location) for one that holds the address of a source object;
    ("stack", "*") stands for every slot of the frame, after a call that was
    free to write them. calls: {function address: "result" (its result
    carries) or "frame" (its result and the caller's stack slots, written
    through pointers, carry)}."""
    carry, flags = state
    mn, ops, rip = split_operands(text)
    locs = [location(o, rip) for o in ops]
    # Registers inside a memory operand are an address, not the value read;
    # a memory operand based on a register that holds a source's address
    # reads the source.
    addr_regs = [GPR.get(r) for o in ops if "(" in o for r in re.findall(r"%(\w+)", o)]
    for i, o in enumerate(ops):
        m = re.match(r"^-?(?:0x[0-9a-f]+)?\(%(\w+)", o)
        if m and ("addr", GPR.get(m.group(1))) in carry and m.group(1) not in ("rsp", "rbp", "rip"):
            locs[i] = ("through",)

    def tainted(loc):
        if loc is None:
            return False
        if loc in carry or loc == ("through",) or (isinstance(loc, tuple) and loc in sources):
            return True
        return isinstance(loc, tuple) and loc[0] == "stack" and ("stack", "*") in carry

    if mn in ("cpuid", "xgetbv"):
        regs = {"rax", "rbx", "rcx", "rdx"}
        return (carry | regs if ("insn", mn) in sources else carry - regs), False
    if mn == "call":
        kind = calls.get(branch_target(ops))
        given = any(("addr", r) in carry for r in ("rdi", "rsi", "rdx", "rcx", "r8", "r9"))
        carry = carry - set(CALLER_SAVED) - {("addr", r) for r in CALLER_SAVED}
        if kind or given:
            carry = carry | {"rax"}
        if kind == "frame":
            carry = carry | {("stack", "*")}
        return carry, False
    if mn.startswith("j") or mn in ("ret", "push", "nop", "endbr64") or not ops:
        return carry, flags
    dst = locs[-1]
    if mn.startswith(COMPARES):
        return carry, any(tainted(l) for l in locs)
    new = set(carry)
    new.discard(("addr", dst))
    if mn.startswith("lea") and len(locs) == 2 and locs[0] in sources and dst is not None:
        new.discard(dst)
        new.add(("addr", dst))
        return frozenset(new), flags
    if mn.startswith("mov") and len(ops) == 2 and ("addr", locs[0]) in carry and dst is not None:
        new.add(("addr", dst))  # the address copied between registers and stack slots
    if mn.startswith("set"):
        value = flags
    elif mn.startswith("cmov"):
        value = flags or any(tainted(l) for l in locs)
    elif mn.startswith("lea"):
        value = any(r in carry for r in addr_regs)
    elif mn.startswith(COPIES) or mn == "pop":
        value = any(tainted(l) for l in locs[:-1])
    elif mn.startswith(("xor", "sub", "sbb", "pxor")) and len(ops) == 2 and ops[0] == ops[1]:
        value = False
    else:
        value = any(tainted(l) for l in locs)
    if dst is not None and not (isinstance(dst, tuple) and dst[0] in ("obj", "through")):
        if value:
            new.add(dst)
        elif dst != ("stack", "*"):
            new.discard(dst)
    keeps_flags = mn.startswith(COPIES + ("set", "cmov", "pop"))
    return frozenset(new), flags if keeps_flags else value


def guarded(insns, targets, sources, calls):
    """The addresses of targets reachable from the function's entry without
    passing a conditional branch that decides on a carrying value whether
    they run: one of its successors can leave the function without them."""
    blocks, succ = blocks_of(insns)
    if not blocks:
        return []
    holding = {b for b, body in blocks.items() if any(a in targets for _, _, a in body)}
    pred = {b: [] for b in blocks}
    for b, ns in succ.items():
        for n in ns:
            pred[n].append(b)
    skips = {b for b in blocks if not succ[b] and b not in holding}
    work = list(skips)
    while work:
        for p in pred[work.pop()]:
            if p not in skips and p not in holding:
                skips.add(p)
                work.append(p)
    entry = insns[0][2]
    state_in = {entry: (frozenset(), False)}
    out_branch = {}
    work = [entry]
    while work:
        b = work.pop()
        state = state_in[b]
        for _, text, _ in blocks[b]:
            state = step(state, text, sources, calls)
        out_branch[b] = state[1]
        for n in succ[b]:
            old = state_in.get(n)
            merged = state if old is None else (old[0] | state[0], old[1] or state[1])
            if merged != old:
                state_in[n] = merged
                work.append(n)
    seen, work, open_hits = {entry}, [entry], []
    while work:
        b = work.pop()
        for _, text, addr in blocks[b]:
            if addr in targets:
                open_hits.append(addr)
        mn, _, _ = split_operands(blocks[b][-1][1])
        if mn.startswith("j") and mn != "jmp" and out_branch.get(b) and any(n in skips for n in succ[b]):
            continue  # a test of the carried value decides whether they run
        for n in succ[b]:
            if n not in seen:
                seen.add(n)
                work.append(n)
    return open_hits


def executes(insns, mnemonic):
    return [a for _, t, a in insns if t.split()[:1] == [mnemonic]]


def gate_findings(functions, writable):
    """Findings on xgetbv and vzeroupper; writable(address) tells whether an
    address lies in a writable section."""
    bad = []
    entry = {fn: insns[0][2] for fn, insns in functions.items() if insns}
    cpuid_fns = {entry[fn] for fn, insns in functions.items() if insns and executes(insns, "cpuid")}
    learners = [fn for fn, insns in functions.items() if executes(insns, "xgetbv")]
    state_objects = set()
    for fn in learners:
        insns = functions[fn]
        blocks, succ = blocks_of(insns)
        for addr in executes(insns, "xgetbv"):
            # After the xgetbv the answer is kept: a store to a writable object,
            # or its address handed to a function that stores it (-O0).
            start = max(b for b in blocks if b <= addr)
            seen, work, kept = {start}, [start], set()
            while work:
                b = work.pop()
                for _, t, a in blocks[b]:
                    mn, ops, rip = split_operands(t)
                    if (b != start or a > addr) and rip is not None and writable(rip) and (
                            mn.startswith("lea") or ("(%rip)" in ops[-1] and not mn.startswith(COMPARES))):
                        kept.add(rip)
                for n in succ[b]:
                    if n not in seen:
                        seen.add(n)
                        work.append(n)
            if not kept:
                bad.append("%s: xgetbv whose answer is not kept (no store after it)" % fn)
            state_objects |= kept
        # cpuid inlined here, or in a function that writes its words through
        # pointers into this frame (-O0).
        for addr in guarded(insns, set(executes(insns, "xgetbv")), {("insn", "cpuid")},
                            {f: "frame" for f in cpuid_fns}):
            bad.append("%s: xgetbv at %x not behind a test of cpuid's answer" % (fn, addr))
    sources = {("obj", a) for a in state_objects} | {("insn", "cpuid"), ("insn", "xgetbv")}
    # Functions whose result is the gate's answer: those that learn it or read
    # or write the state.
    gate_calls = {f: "result" for f in cpuid_fns}
    for fn, insns in functions.items():
        if fn in learners or any(split_operands(t)[2] in state_objects for _, t, _ in insns):
            if insns:
                gate_calls[entry[fn]] = "result"
    for fn, insns in functions.items():
        at = {a for raw, _, a in insns if raw == VZEROUPPER}
        if at:
            for addr in guarded(insns, at, sources, gate_calls):
                bad.append("%s: vzeroupper at %x not behind a test of the gate's answer" % (fn, addr))
    return bad


def writable_sections(readelf, lib):
    """A predicate: does an address lie in a section the library's code may write?"""
    ranges = []
    for line in run([readelf, "-SW", lib]).splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*)", line)
        # Written by the loader only: relocated constants, the GOT, the dynamic section.
        loader_only = m and m.group(1).startswith((".data.rel.ro", ".got", ".init_array", ".fini_array",
                                                   ".dynamic"))
        if m and "W" in m.group(4) and "A" in m.group(4) and not loader_only:
            start = int(m.group(2), 16)
            ranges.append((start, start + int(m.group(3), 16)))
    return lambda addr: any(a <= addr < b for a, b in ranges)


def scan_code(audit, objdump, readelf, lib, clmul_names):
    functions = {}
    current = None
    for line in run([objdump, "-d", "-C", "-w", lib]).splitlines():
        m = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if m:
            current = m.group(1)
            functions.setdefault(current, [])
            continue
        parts = line.split("\t")
        if current is None or len(parts) < 3 or not re.match(r"^\s*[0-9a-f]+:$", parts[0]):
            continue
        raw = [int(b, 16) for b in parts[1].split()]
        functions[current].append((raw, parts[2].strip(), int(parts[0].strip()[:-1], 16)))

    clmul_seen = set()
    vzeroupper_seen = set()
    bad = gate_findings(functions, writable_sections(readelf, lib))
    for fn, insns in functions.items():
        in_clmul_fn = base_name(fn) in clmul_names
        for raw, text, _ in insns:
            if raw == VZEROUPPER:
                # The one VEX instruction allowed, behind the gate (gate_findings).
                vzeroupper_seen.add(fn)
                continue
            if text.split()[:1] == ["xgetbv"]:
                continue  # where the gate learns (gate_findings)
            words = text.split()
            mnemonic = next((w for w in words if w not in PREFIX_WORDS and not w.startswith("{")), "")
            operands = text[text.find(mnemonic) + len(mnemonic):]
            i = 0
            while i < len(raw) and (raw[i] in LEGACY_PREFIX_BYTES or 0x40 <= raw[i] <= 0x4F):
                i += 1
            lead = raw[i] if i < len(raw) else None
            vex = lead in (0xC4, 0xC5, 0x62) or (lead == 0x8F and i + 1 < len(raw) and (raw[i + 1] & 0x1F) >= 8)
            op = raw[i:i + 3]
            beyond_map = len(op) == 3 and op[0] == 0x0F and (
                (op[1] == 0x38 and op[2] not in SSSE3_0F38) or
                (op[1] == 0x3A and op[2] not in SSSE3_0F3A and op[2] != PCLMUL_0F3A))
            why = None
            if vex:
                why = "VEX/EVEX/XOP encoding"
            elif mnemonic.startswith("v") and mnemonic not in ("verr", "verw"):
                why = "AVX mnemonic"
            elif re.match(r"k(and|or|xor|not|mov|shift|test|unpck|add)", mnemonic) or WIDE_REGISTER.search(operands):
                why = "AVX register"
            elif mnemonic == "(bad)":
                why = "undecodable bytes in code"
            elif mnemonic in BEYOND_SSSE3 or mnemonic.startswith("crc32") or beyond_map:
                why = "beyond SSSE3"
            elif mnemonic in CLMUL:
                clmul_seen.add(fn)
                if not in_clmul_fn:
                    why = "carry-less multiplication outside a function compiled for it"
            if why:
                bad.append("%s: %s: %s" % (fn, why, text))
    for b in bad[:40]:
        audit.fail(b)
    if len(bad) > 40:
        audit.fail("... %d more instruction findings" % (len(bad) - 40))
    if not bad:
        audit.ok("%d functions: no VEX/EVEX, nothing beyond SSSE3, pclmulqdq only in %s"
                 % (len(functions), ", ".join(sorted({base_name(f) for f in clmul_seen})) or "none"))
    if vzeroupper_seen:
        audit.ok("vzeroupper, behind a test of the gate's answer, in %d functions" % len(vzeroupper_seen))
    else:
        audit.fail("no export clears the caller's upper vector state (vzeroupper)")
    if not clmul_seen:
        audit.fail("no function uses pclmulqdq: the CRC folding path is missing")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", required=True)
    ap.add_argument("--core", required=True)
    ap.add_argument("--src", required=True, help="library sources, to find the pclmul functions")
    ap.add_argument("--nm", default="nm")
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--soname", required=True, help="the library's SONAME, from the build")
    ap.add_argument("--core-soname", required=True, help="the core library's SONAME, from the build")
    ap.add_argument("--unoptimised", action="store_true",
                    help="a build without optimisation, where Clang makes copies and clears memcpy and "
                         "memset calls: those imports are allowed")
    a = ap.parse_args()
    ALLOWED_NEEDED.add(a.core_soname)
    REQUIRED_NEEDED.add(a.core_soname)
    audit = Audit()

    exported, _ = dynamic_symbols(a.nm, a.lib, "--defined-only")
    if exported == EXPORTS:
        audit.ok("exports are the fifteen entry points")
    else:
        for n in sorted(exported - EXPORTS):
            audit.fail("unexpected export " + n)
        for n in sorted(EXPORTS - exported):
            audit.fail("missing export " + n)

    imported, weak = dynamic_symbols(a.nm, a.lib, "--undefined-only")
    allowed = UNOPTIMISED_IMPORTS if a.unoptimised else set()
    extra = sorted(n for n in imported if n not in REQUIRED_IMPORTS | allowed and
                   not (n in RUNTIME_WEAK and n in weak))
    for n in extra:
        audit.fail("unexpected import " + n)
    for n in sorted(REQUIRED_IMPORTS - imported):
        audit.fail("does not import " + n)
    if not extra and REQUIRED_IMPORTS <= imported:
        audit.ok("imports: %s" % ", ".join(sorted(imported)))

    needed, soname, flags, tags = dynamic_section(a.readelf, a.lib)
    for n in needed:
        if n not in ALLOWED_NEEDED:
            audit.fail("unexpected NEEDED " + n)
    for n in sorted(REQUIRED_NEEDED - set(needed)):
        audit.fail("NEEDED lacks " + n)
    if set(needed) <= ALLOWED_NEEDED and REQUIRED_NEEDED <= set(needed):
        audit.ok("NEEDED: " + ", ".join(needed))
    if soname == a.soname:
        audit.ok("SONAME " + soname)
    else:
        audit.fail("SONAME is %s, not %s" % (soname, a.soname))
    if "TEXTREL" in tags or "TEXTREL" in flags:
        audit.fail("text relocations")
    else:
        audit.ok("no text relocations")
    if "BIND_NOW" in flags or re.search(r"\bNOW\b", flags):
        audit.ok("BIND_NOW")
    else:
        audit.fail("not linked with -z now (BIND_NOW missing)")

    headers = program_headers(a.readelf, a.lib)
    kinds = {k for k, _ in headers}
    if "GNU_RELRO" in kinds:
        audit.ok("GNU_RELRO")
    else:
        audit.fail("no GNU_RELRO segment")
    stack = [f for k, f in headers if k == "GNU_STACK"]
    if not stack:
        audit.fail("no GNU_STACK header: the loader would assume an executable stack")
    elif "E" in stack[0]:
        audit.fail("executable stack (GNU_STACK %s)" % stack[0])
    else:
        audit.ok("stack not executable (GNU_STACK %s)" % stack[0])
    for k, f in headers:
        if k == "LOAD" and "W" in f and "E" in f:
            audit.fail("segment both writable and executable")

    clmul_names = clmul_function_names(a.src)
    print("      functions compiled for pclmul: %s" % (", ".join(sorted(clmul_names)) or "none"))
    scan_code(audit, a.objdump, a.readelf, a.lib, clmul_names)

    core_exports, _ = dynamic_symbols(a.nm, a.core, "--defined-only")
    if core_exports == {"ownGetFeature"}:
        audit.ok("libnupcore.so exports ownGetFeature only")
    else:
        audit.fail("libnupcore.so exports %s" % ", ".join(sorted(core_exports)))

    print("%d finding(s)" % len(audit.findings))
    return 1 if audit.findings else 0


if __name__ == "__main__":
    sys.exit(main())
