#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Audit of the built libraries: what a caller and a loader can see of them.

libnupeq4.so:
  - dynamic exports are exactly the fifteen entry points;
  - imports are ownGetFeature plus the weak hooks of the C runtime's start files;
  - NEEDED is the core library (and the C library at most), SONAME is the
    one the build gives it (--soname, --core-soname: from CMake);
  - full RELRO (GNU_RELRO and BIND_NOW), no executable stack, no text
    relocations, no segment both writable and executable;
  - the code holds no VEX/EVEX/XOP-encoded instruction but vzeroupper (gated
    on the cached AVX answer, ownAvxState; xgetbv only where it is learned) and nothing beyond
    SSSE3; pclmulqdq appears only in functions that the sources compile for it
    (the target("pclmul") attribute), and the folding code does use it.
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


def scan_code(audit, objdump, lib, clmul_names):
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
        functions[current].append((raw, parts[2].strip()))

    clmul_seen = set()
    vzeroupper_seen = set()
    bad = []
    for fn, insns in functions.items():
        in_clmul_fn = base_name(fn) in clmul_names
        # The one VEX instruction allowed: vzeroupper, in code that has just read
        # the cached answer to whether the processor has AVX state.
        reads_avx_state = any("<ownAvxState>" in text for _, text in insns)
        for raw, text in insns:
            if raw == VZEROUPPER:
                vzeroupper_seen.add(fn)
                if not reads_avx_state:
                    bad.append("%s: vzeroupper not gated on ownAvxState" % fn)
                continue
            if text.split()[:1] == ["xgetbv"] and base_name(fn) != "ownLearnAvxState":
                bad.append("%s: xgetbv outside ownLearnAvxState" % fn)
                continue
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
        audit.ok("vzeroupper, gated on ownAvxState, in %d functions" % len(vzeroupper_seen))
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
    extra = sorted(n for n in imported if n not in REQUIRED_IMPORTS and not (n in RUNTIME_WEAK and n in weak))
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
    scan_code(audit, a.objdump, a.lib, clmul_names)

    core_exports, _ = dynamic_symbols(a.nm, a.core, "--defined-only")
    if core_exports == {"ownGetFeature"}:
        audit.ok("libnupcore.so exports ownGetFeature only")
    else:
        audit.fail("libnupcore.so exports %s" % ", ".join(sorted(core_exports)))

    print("%d finding(s)" % len(audit.findings))
    return 1 if audit.findings else 0


if __name__ == "__main__":
    sys.exit(main())
