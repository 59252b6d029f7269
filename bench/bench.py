#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds and runs the benchmarks, counts instructions under callgrind and
prints one table of medians with the ratio of every contender to its peer.

Single-thread groups run pinned to one core, the scaling crew on nine (eight
workers and the thread that starts the phases). Every figure is the median
over the repetitions of a value measured with its peer in the same loop.
"""
import argparse
import concurrent.futures
import datetime
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KINDS = ["crc16", "crc24a", "crc24b", "crc24c"]
DETECTORS = ["1X2", "1X4", "2X2", "2X4"]
BYTE_SIZES = [17, 64, 256, 1056, 8448, 65536, 1 << 20]
BIT_SIZES = [40, 64, 100, 128, 140]
RULER_CYCLES = 1024.0
# Detector targets at 12 x 3276 on this class of machine, ns per subcarrier.
DETECTOR_NS = {"1X2": 1.0, "1X4": 1.9, "2X2": 2.5, "2X4": 3.5}
DETECTOR_SPEEDUP = 5.0
SCALING_TARGET = 7.0
BITSERIAL_CYCLES = 3.0
BITSERIAL_SLACK = 1.1  # "close to" three cycles per bit


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def run(cmd, **kw):
    log("+ " + " ".join(shlex.quote(c) for c in cmd))
    return subprocess.run(cmd, check=True, **kw)


def size_name(n):
    if n >= 1 << 20 and n % (1 << 20) == 0:
        return f"{n >> 20} MiB"
    if n >= 65536 and n % 1024 == 0:
        return f"{n >> 10} KiB"
    return f"{n} B"


# --------------------------------------------------------------------------
# Running


def build(build_dir, jobs):
    run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DNUPEQ4_BUILD_BENCHMARKS=ON"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "nupeq4_bench", "nupeq4_count"],
        stdout=subprocess.DEVNULL)


def pinned(cpus, cmd):
    if cpus and shutil.which("taskset"):
        return ["taskset", "-c", cpus] + cmd
    return cmd


def run_bench(exe, regex, out_json, cpus, reps, seconds):
    env = dict(os.environ)
    if seconds:
        env["NUPBENCH_SECONDS"] = str(seconds)
    cmd = pinned(cpus, [exe, f"--benchmark_filter={regex}", f"--benchmark_repetitions={reps}",
                        "--benchmark_enable_random_interleaving=true",
                        f"--benchmark_out={out_json}", "--benchmark_out_format=json"])
    run(cmd, env=env, stdout=subprocess.DEVNULL)


def count_jobs():
    jobs = []
    for det in DETECTORS:
        for who in ("lib", "ref"):
            jobs.append((f"mimo.{det}.{who}", ["mimo", det, who, "3276", "1"]))
    for kind in KINDS:
        for form in ("8u", "1u"):
            for path in ("fold", "serial"):
                jobs.append((f"{kind}_{form}.{path}.64k", ["crc", kind, form, path, "65536", "1"]))
                jobs.append((f"{kind}_{form}.{path}.64", ["crc", kind, form, path, "64", "1000"]))
    for peer in ("fold_crc16", "table_crc24a"):
        jobs.append((f"peer.{peer}.64k", ["peer", peer, "65536", "1"]))
        jobs.append((f"peer.{peer}.64", ["peer", peer, "64", "1000"]))
    return jobs


def callgrind_one(count_exe, args, workdir):
    fd, out = tempfile.mkstemp(prefix="cg.", dir=workdir)
    os.close(fd)
    cmd = ["valgrind", "--tool=callgrind", "--toggle-collect=nupbench_measured",
           f"--callgrind-out-file={out}", count_exe] + args
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode != 0:
        return None, p.stderr.strip().splitlines()[-1:] if p.stderr else ["failed"]
    m = re.search(r"^units (\d+)", p.stdout, re.M)
    total = None
    with open(out) as f:
        for line in f:
            if line.startswith("totals:") or (total is None and line.startswith("summary:")):
                total = int(line.split()[1])
    os.unlink(out)
    if not m or total is None:
        return None, ["no count"]
    return total / int(m.group(1)), []


def run_callgrind(count_exe, out_json, jobs_n):
    if not shutil.which("valgrind"):
        log("valgrind not found: no instruction counts")
        return {}
    log(f"callgrind: {len(count_jobs())} counts")
    workdir = os.path.dirname(out_json)
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs_n) as ex:
        futs = {ex.submit(callgrind_one, count_exe, args, workdir): key for key, args in count_jobs()}
        for fut in concurrent.futures.as_completed(futs):
            per_unit, err = fut.result()
            if per_unit is not None:
                results[futs[fut]] = per_unit
            else:
                log(f"callgrind {futs[fut]}: {' '.join(err)}")
    with open(out_json, "w") as f:
        json.dump(results, f, indent=1, sort_keys=True)
    return results


# --------------------------------------------------------------------------
# Reading


class Runs:
    """Per-repetition counters of every group, from Google Benchmark JSON."""

    def __init__(self, paths):
        self.reps = {}
        self.errors = {}
        self.labels = {}
        self.context = None
        for p in paths:
            if not os.path.exists(p):
                continue
            try:
                with open(p) as f:
                    data = json.load(f)
            except ValueError:
                log(f"{p}: no results")
                continue
            self.context = self.context or data.get("context")
            for b in data.get("benchmarks", []):
                if b.get("run_type") != "iteration":
                    continue
                name = b["run_name"].split("/iterations:")[0]
                if b.get("error_occurred"):
                    self.errors[name] = b.get("error_message", "error")
                    continue
                if b.get("label"):
                    self.labels[name] = b["label"]
                self.reps.setdefault(name, []).append(b)

    def median(self, group, fn):
        vals = []
        for c in self.reps.get(group, []):
            try:
                v = fn(c)
            except (KeyError, ZeroDivisionError, TypeError):
                continue
            if v is not None:
                vals.append(v)
        return statistics.median(vals) if vals else None


def ratio(a, b):
    """Throughput of contender a relative to b, from the same repetition."""
    return lambda c: c[b] / c[a]


def cell(*parts):
    return " · ".join(p for p in parts if p)


def fmt(v, form, suffix=""):
    return "n/a" if v is None else f"{v:{form}}{suffix}"


# --------------------------------------------------------------------------
# The table


def make_table(runs, counts):
    rows = []

    def row(measure, size, peer, cells, target="", met=""):
        rows.append([measure, size, peer] + cells + [target, met])

    def verdict(values, ok):
        vals = [v for v in values if v is not None]
        if not vals or len(vals) < len(values):
            return "n/a"
        return "yes" if all(ok(v) for v in vals) else "**no**"

    # Folding path against the peer.
    for n in BYTE_SIZES:
        g = f"crc_bytes/{n}"
        peer_gbs = runs.median(g, lambda c: n / c["peer.fold_crc16"])
        peer_bpc = runs.median(g, lambda c: n / (c["peer.fold_crc16"] / (c["cycles"] / RULER_CYCLES)))
        rs, cells = [], []
        for k in KINDS:
            r = runs.median(g, ratio(f"{k}_8u.fold", "peer.fold_crc16"))
            gbs = runs.median(g, lambda c, k=k: n / c[f"{k}_8u.fold"])
            rs.append(r)
            cells.append(cell(fmt(r, ".2f", "×"), fmt(gbs, ".2f", " GB/s")))
        need = 1.0 if n >= 1056 else 0.9 if n == 256 else 0.75 if n == 64 else None
        row("bytes, folding path ÷ peer fold CRC16", size_name(n),
            cell(fmt(peer_gbs, ".2f", " GB/s"), fmt(peer_bpc, ".2f", " B/cycle")), cells,
            f"≥ {need:.2f}×" if need else "", verdict(rs, lambda v: v >= need) if need else "")
    # Bit fields against the byte CRC of the same length, folding path.
    for n in BYTE_SIZES:
        g = f"crc_bytes/{n}"
        rs, cells = [], []
        for k in KINDS:
            r = runs.median(g, ratio(f"{k}_1u.fold", f"{k}_8u.fold"))
            rs.append(r)
            cells.append(fmt(r, ".3f", "×"))
        row("bit field (8n−5 bits at offset 3), folding ÷ byte CRC folding", size_name(n), "", cells,
            "≥ 0.952× (within 5 %)", verdict(rs, lambda v: v >= 1 / 1.05))
    for bits in BIT_SIZES:
        g = f"crc_bits/{bits}"
        nb = (bits + 7) // 8
        table = runs.median(g, lambda c: c["peer.table_crc24a"])
        rs, cells = [], []
        for k in KINDS:
            r = runs.median(g, ratio(f"{k}_1u.fold", f"{k}_8u.fold"))
            ns = runs.median(g, lambda c, k=k: c[f"{k}_1u.fold"])
            rs.append(r)
            cells.append(cell(fmt(r, ".2f", "×"), fmt(ns, ".1f", " ns")))
        path = "short path" if nb <= 16 else "folding path"
        row(f"bit field {bits} bits, {path} ÷ byte CRC of {nb} B (carry-less allowed)", f"{bits} bits",
            cell("table " + fmt(table, ".1f", " ns")), cells, "≥ 0.952×", verdict(rs, lambda v: v >= 1 / 1.05))
    # Bit-serial path against the table CRC24A.
    for n in BYTE_SIZES:
        g = f"crc_bytes/{n}"
        cyc = lambda name: (lambda c: c[name] / (c["cycles"] / RULER_CYCLES) / (8 * n))
        table_cpb = runs.median(g, cyc("peer.table_crc24a"))
        table_gbs = runs.median(g, lambda c: n / c["peer.table_crc24a"])
        cpbs, cells = [], []
        for k in KINDS:
            cpb = runs.median(g, cyc(f"{k}_8u.serial"))
            r = runs.median(g, ratio(f"{k}_8u.serial", "peer.table_crc24a"))
            cpbs.append(cpb)
            cells.append(cell(fmt(cpb, ".2f", " cycles/bit"), fmt(r, ".2f", "×")))
        allowed = None if table_cpb is None else table_cpb / BITSERIAL_CYCLES
        row("bytes, bit-serial path ÷ table CRC24A", size_name(n),
            cell(fmt(table_cpb, ".2f", " cycles/bit"), fmt(table_gbs, ".3f", " GB/s")), cells,
            f"≈ 3 cycles/bit (≤ {BITSERIAL_CYCLES * BITSERIAL_SLACK:.1f}); at 3.0 the ratio would be "
            f"{fmt(allowed, '.2f', '×')}"
            if n >= 64 else "",
            verdict(cpbs, lambda v: v <= BITSERIAL_CYCLES * BITSERIAL_SLACK) if n >= 64 else "")
    for n in BYTE_SIZES:
        g = f"crc_bytes/{n}"
        rs, cells = [], []
        for k in KINDS:
            r = runs.median(g, ratio(f"{k}_1u.serial", f"{k}_8u.serial"))
            rs.append(r)
            cells.append(fmt(r, ".3f", "×"))
        row("bit field, bit-serial ÷ byte CRC bit-serial", size_name(n), "", cells, "≥ 0.952×",
            verdict(rs, lambda v: v >= 1 / 1.05))
    for n in (1056, 65536):
        g = f"crc_bytes/{n}"
        cpb = runs.median(g, lambda c: c["crc_8u.generic24a"] / (c["cycles"] / RULER_CYCLES) / (8 * n))
        r = runs.median(g, ratio("crc_8u.generic24a", "peer.table_crc24a"))
        row("generic CRC (CRC24A generator) ÷ table CRC24A", size_name(n), "",
            ["", cell(fmt(cpb, ".2f", " cycles/bit"), fmt(r, ".2f", "×")), "", ""])
    # Instruction counts of the CRC paths.
    if counts:
        for path, peer in (("fold", "fold_crc16"), ("serial", "table_crc24a")):
            for key, unit, label in (("64k", "byte", "64 KiB"), ("64", "byte", "64 B")):
                cells = []
                for k in KINDS:
                    a = counts.get(f"{k}_8u.{path}.{key}")
                    b = counts.get(f"{k}_1u.{path}.{key}")
                    scale = 64 if key == "64" else 1
                    cells.append(cell(fmt(None if a is None else a * scale, ".2f"),
                                      fmt(None if b is None else b * scale, ".2f")))
                p = counts.get(f"peer.{peer}.{key}")
                scale = 64 if key == "64" else 1
                what = "per byte" if key == "64k" else "per call"
                row(f"callgrind instructions {what}, {'folding' if path == 'fold' else 'bit-serial'} "
                    f"(byte CRC · bit field)", label,
                    fmt(None if p is None else p * scale, ".2f"), cells)
    # Detectors against the scalar reference model.
    for nsc in (1200, 3276):
        cells, oks = [], []
        for d in DETECTORS:
            g = f"mimo/{d}/{nsc}"
            sc = 12 * nsc
            ns = runs.median(g, lambda c: c["lib"] / sc)
            cyc = runs.median(g, lambda c: c["lib"] / (c["cycles"] / RULER_CYCLES) / sc)
            ref = runs.median(g, lambda c: c["ref"] / sc)
            sp = runs.median(g, ratio("lib", "ref"))
            msc = None if ns is None else 1e3 / ns
            cells.append(cell(fmt(ns, ".2f", " ns/sc"), fmt(cyc, ".1f", " cycles/sc"), fmt(msc, ".0f", " Msc/s"),
                              fmt(sp, ".1f", "× ref") + (f" ({ref:.1f} ns)" if ref else "")))
            if ns is None or sp is None:
                oks.append("n/a")
            elif nsc == 3276:
                oks.append("yes" if ns <= DETECTOR_NS[d] and sp >= DETECTOR_SPEEDUP else "**no**")
            else:
                oks.append("yes" if sp >= DETECTOR_SPEEDUP else "**no**")
        tgt = ("≤ " + " / ".join(f"{DETECTOR_NS[d]:g}" for d in DETECTORS) + " ns/sc, ≥ 5× ref"
               if nsc == 3276 else "≥ 5× ref")
        row("detector, 12 symbols, library ÷ scalar reference model", f"12 × {nsc}", "reference model", cells,
            tgt, " / ".join(oks))
    if counts:
        cells = []
        for d in DETECTORS:
            a = counts.get(f"mimo.{d}.lib")
            b = counts.get(f"mimo.{d}.ref")
            cells.append(cell(fmt(a, ".2f", " Ir/sc"), "ref " + fmt(b, ".1f")))
        row("callgrind instructions per subcarrier, one call", "12 × 3276", "", cells)
    # Thread scaling, beside the probes of the same crew (the machine's ceiling).
    def scaling(g, probe):
        s8 = runs.median(g, lambda c: c["t8"] / c["t1"])
        s2 = runs.median(g, lambda c: c["t2"] / c["t1"])
        s4 = runs.median(g, lambda c: c["t4"] / c["t1"])
        ceil = runs.median(g, lambda c: c[f"{probe}8"] / c[f"{probe}1"])
        rel = runs.median(g, lambda c: (c["t8"] / c["t1"]) / (c[f"{probe}8"] / c[f"{probe}1"]))
        text = cell(fmt(s8, ".2f", "×"), f"(2: {fmt(s2, '.2f')}, 4: {fmt(s4, '.2f')})",
                    f"probe {fmt(ceil, '.2f', '×')}", f"{fmt(rel, '.2f')} of probe")
        return s8, text

    cells, s8s = [], []
    for d in DETECTORS:
        s8, text = scaling(f"scaling/{d}", "add")
        cells.append(text)
        s8s.append(s8)
    c8, ctext = scaling("scaling/crc24a_64k", "clmul")
    row("8 threads ÷ 1 thread, private buffers (detectors 12 × 1200, CRC24A 64 KiB); probe: the same for "
        "independent vector additions (detectors) or carry-less multiplications (CRC) in the same crew",
        "8 threads", "CRC24A " + ctext, cells, "≥ 7×", verdict(s8s + [c8], lambda v: v >= SCALING_TARGET))
    probes = []
    for name, label in (("add", "vector additions"), ("clmul", "carry-less multiplications"),
                        ("chain", "dependent scalar additions")):
        vals = [runs.median(f"scaling/{w}", lambda c, n=name: c[f"{n}8"] / c[f"{n}1"])
                for w in DETECTORS + ["crc24a_64k"]]
        vals = [v for v in vals if v is not None]
        probes.append(f"{label} {fmt(statistics.median(vals) if vals else None, '.2f', '×')}")
    row("machine: 8 threads ÷ 1 thread of the probes alone (median over the crews)", "8 threads",
        " · ".join(probes), ["", "", "", ""])

    head = ["measurement", "size", "peer", "CRC16 · 1X2", "CRC24a · 1X4", "CRC24b · 2X2", "CRC24c · 2X4",
            "target", "met"]
    out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for r in rows:
        out.append("| " + " | ".join(x if x else "" for x in r) + " |")
    notes = []
    for name, msg in sorted(runs.errors.items()):
        notes.append(f"- `{name}` not timed: {msg}")
    for name, msg in sorted(runs.labels.items()):
        notes.append(f"- `{name}`: {msg}")
    return "\n".join(out), notes


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--repetitions", type=int, default=9)
    ap.add_argument("--seconds", type=float, default=0.0,
                    help="seconds per repetition of a group (default: the program's own)")
    ncpu = os.cpu_count() or 1
    ap.add_argument("--cpu", default=str(ncpu - 1), help="core for the single-thread groups")
    ap.add_argument("--scaling-cpus", default=f"{max(0, ncpu - 9)}-{ncpu - 1}",
                    help="cores for the scaling crew (eight workers and the coordinator)")
    ap.add_argument("--filter", default="",
                    help="single-thread groups to run (Google Benchmark regex, POSIX extended); "
                         "no scaling runs unless --scaling-filter is given too")
    ap.add_argument("--scaling-filter", default="", help="scaling runs to make (default: all, ^scaling/)")
    ap.add_argument("--no-build", action="store_true")
    ap.add_argument("--no-callgrind", action="store_true")
    ap.add_argument("--report-only", action="store_true", help="table from the JSON of the last run")
    ap.add_argument("--results", default="", help="also write the table with its context to this markdown file")
    args = ap.parse_args()

    bench_dir = os.path.join(args.build_dir, "bench")
    out_dir = os.path.join(args.build_dir, "bench-results")
    os.makedirs(out_dir, exist_ok=True)
    single_json = os.path.join(out_dir, "single.json")
    scaling_json = os.path.join(out_dir, "scaling.json")
    counts_json = os.path.join(out_dir, "callgrind.json")

    meta_json = os.path.join(out_dir, "run.json")
    if not args.report_only:
        with open(meta_json, "w") as f:
            json.dump(run_context(args, ncpu), f, indent=1)
        if not args.no_build:
            build(args.build_dir, min(8, ncpu))
        exe = os.path.join(bench_dir, "nupeq4_bench")
        single = args.filter or "^(crc_bytes|crc_bits|mimo)/"
        scaling = args.scaling_filter or ("" if args.filter else "^scaling/")
        run_bench(exe, single, single_json, args.cpu, args.repetitions, args.seconds)
        if not scaling:
            log("no scaling runs")
        elif ncpu >= 9:
            run_bench(exe, scaling, scaling_json, args.scaling_cpus, args.repetitions, args.seconds)
        else:
            log(f"{ncpu} cores: scaling to 8 threads not measured")
        if not args.no_callgrind:
            run_callgrind(os.path.join(bench_dir, "nupeq4_count"), counts_json, min(8, ncpu))

    runs = Runs([single_json, scaling_json])
    counts = {}
    if os.path.exists(counts_json) and not args.no_callgrind:
        with open(counts_json) as f:
            counts = json.load(f)
    table, notes = make_table(runs, counts)
    print(table)
    for n in notes:
        print(n)

    if args.results:
        write_results(args, table, notes, ncpu)


BEGIN = "<!-- measured: begin (scripts/bench --results rewrites this part) -->"
END = "<!-- measured: end -->"


def run_context(args, ncpu):
    def out(cmd):
        try:
            return subprocess.run(cmd, capture_output=True, text=True).stdout.strip()
        except OSError:
            return ""
    commit = out(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"]) or "unknown"
    dirty = out(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no"])
    return {
        "date": out(["date"]),
        "processor": f"{cpu_model()} ({ncpu} cores)",
        "tree": commit + (" with local changes" if dirty else ""),
        "peer": out(["dpkg-query", "-W", "-f=${Package} ${Version}", "libisal-dev"]) or "not found",
        "command": ("scripts/bench " + " ".join(shlex.quote(a) for a in sys.argv[1:])).strip(),
        "pinning": f"single-thread groups on core {args.cpu}, scaling on cores {args.scaling_cpus}",
        "repetitions": args.repetitions,
    }


def write_results(args, table, notes, ncpu):
    """Writes the context of the run and the table between the markers of the
    results file, keeping whatever else the file says around them."""
    meta_json = os.path.join(args.build_dir, "bench-results", "run.json")
    ctx = run_context(args, ncpu)
    if os.path.exists(meta_json):
        with open(meta_json) as f:
            ctx = json.load(f)
    part = [BEGIN,
            f"- date: {ctx['date']}",
            f"- processor: {ctx['processor']}",
            f"- tree: {ctx['tree']}; folding peer: {ctx['peer']}",
            f"- command: `{ctx['command']}`",
            f"- pinning: {ctx['pinning']}",
            f"- repetitions: {ctx['repetitions']}, randomly interleaved; every cell is the median over the "
            "repetitions of a value measured beside its peer in the same loop",
            "",
            table]
    if notes:
        part += [""] + notes
    part.append(END)
    block = "\n".join(part)
    text = ""
    if os.path.exists(args.results):
        with open(args.results) as f:
            text = f.read()
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        tail = rest.split(END, 1)[1]
        text = head + block + tail
    else:
        text = "# Benchmark results\n\n" + block + "\n" + text
    with open(args.results, "w") as f:
        f.write(text)
    log(f"wrote {args.results}")

if __name__ == "__main__":
    main()
