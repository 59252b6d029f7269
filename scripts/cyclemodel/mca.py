# SPDX-License-Identifier: MIT
"""Running llvm-mca-14 on a block of x86-64 code, shared by scripts/model-cycles
and scripts/two-layer-steps.

    asm_line(op, args)              one objdump instruction as llvm-mca input
    run(text, cpu, iterations)      the full report, parsed (dict, below), or None
                                    when the processor lacks an instruction of the block
    cycles(text, cpu, iterations[, ordered])
                                    Total Cycles / iterations, nothing else asked of llvm-mca
                                    (ordered: every load waits for the stores before it)
    parse(report)                   the dict run() returns, from llvm-mca's text

text is AT&T assembly, one instruction a line (jump targets may be one
undefined symbol, which llvm-mca does not resolve). Every run is
llvm-mca-14 -mtriple=x86_64-unknown-unknown -mcpu=CPU -iterations=N.
"""
import re
import subprocess

LLVM_MCA = "llvm-mca-14"
TRIPLE = "-mtriple=x86_64-unknown-unknown"


class McaError(RuntimeError):
    """llvm-mca failed, or its report lacks a figure."""


def _mca(text, cpu, iterations, views):
    return subprocess.run([LLVM_MCA, TRIPLE, "-mcpu=" + cpu, "-iterations=%d" % iterations] + views,
                          input=text, capture_output=True, text=True)


def asm_line(op, args):
    """An instruction as objdump -d prints it (mnemonic, operands) as a line
    llvm-mca takes: comments dropped, direct jump and call targets made one
    undefined symbol (mca_target), every no-op form made "nop"."""
    args = args.split("#")[0].strip()
    if op.startswith("nop") or (op == "xchg" and args == "%ax,%ax"):
        return "nop"
    if (op.startswith("j") or op.startswith("call")) and re.match(r"[0-9a-f]+ <", args):
        args = "mca_target"
    return (op + " " + args).strip()


def cycles(text, cpu, iterations, ordered=False):
    """Total Cycles / iterations; McaError on any failure. ordered: no load
    passes an older store (-noalias=false), where by default every load is
    taken as independent of the stores before it."""
    r = _mca(text, cpu, iterations, ["-noalias=false"] if ordered else [])
    m = re.search(r"Total Cycles:\s+(\d+)", r.stdout)
    if not m:
        raise McaError("llvm-mca-14: " + r.stderr[:400])
    return int(m.group(1)) / iterations


def run(text, cpu, iterations):
    """The block's report with resource pressure, instruction info and
    bottleneck analysis, parsed; None when the processor lacks one of the
    block's instructions (Atom and PCLMULQDQ); McaError on other failures."""
    r = _mca(text, cpu, iterations, ["-resource-pressure", "-instruction-info", "-bottleneck-analysis"])
    if r.returncode != 0:
        if "unsupported instruction" in r.stderr or "requires" in r.stderr:
            return None
        raise McaError("llvm-mca -mcpu=%s failed: %s" % (cpu, r.stderr.strip()[-600:]))
    return parse(r.stdout)


def parse(out):
    """From llvm-mca's report (with -resource-pressure -instruction-info
    -bottleneck-analysis):
      cycles       Total Cycles / Iterations
      rthroughput  Block RThroughput
      uops         Total uOps / Iterations
      width        Dispatch Width
      stall_res    share of cycles the bottleneck analysis puts on resource pressure (%)
      stall_dep    ... on data dependencies (%)
      pressure     the highest resource pressure per iteration
      busiest      the resource under it (of those within 1 % of it, the first)
      latency      each instruction's latency, in order
    """
    res = {}
    try:
        iterations = int(re.search(r"^Iterations:\s+(\d+)", out, re.M).group(1))
        res["cycles"] = int(re.search(r"^Total Cycles:\s+(\d+)", out, re.M).group(1)) / iterations
        res["rthroughput"] = float(re.search(r"^Block RThroughput:\s+([\d.]+)", out, re.M).group(1))
        res["uops"] = int(re.search(r"^Total uOps:\s+(\d+)", out, re.M).group(1)) / iterations
        res["width"] = int(re.search(r"^Dispatch Width:\s+(\d+)", out, re.M).group(1))
    except AttributeError:
        raise McaError("llvm-mca's report lacks its summary")
    m = re.search(r"^\s*Resource Pressure\s+\[\s*([\d.]+)%", out, re.M)
    res["stall_res"] = float(m.group(1)) if m else 0.0
    m = re.search(r"^\s*Data Dependencies:\s+\[\s*([\d.]+)%", out, re.M)
    res["stall_dep"] = float(m.group(1)) if m else 0.0
    names = dict(re.findall(r"^\[([\d.]+)\]\s+- (\S+)", out, re.M))
    lines = out.splitlines()
    i = lines.index("Resource pressure per iteration:")
    heads = re.findall(r"\[([\d.]+)\]", lines[i + 1])
    vals = lines[i + 2].split()
    load = [(0.0 if v == "-" else float(v), names.get(h, h)) for h, v in zip(heads, vals)]
    top = max(x for x, _ in load)
    # of resources loaded alike (within 1 %), the first: ties do not flip with the iteration count
    res["pressure"] = top
    res["busiest"] = next(n for x, n in load if x >= 0.99 * top)
    lat = []
    i = lines.index("Instruction Info:")
    while not lines[i].startswith("[1]    [2]"):
        i += 1
    for line in lines[i + 1:]:
        m = re.match(r"^\s*(\d+)\s+(\d+)\s+[\d.]+\s", line)
        if not m:
            break
        lat.append(int(m.group(2)))
    res["latency"] = lat
    return res
