#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python module's cost over the C calls, side by side in one run.

Each measurement alternates batches of the C program (nupeq4_pybench_c, the
same library calls made from C) and of the Python calls, and reports the
median (or, with --statistic min, the fastest) over the repetitions of
each, and their difference or ratio:

  - a CRC24A of a 9-byte bytes object (crc24a_8u and crc24a);
  - each detector on 1 symbol x 4 subcarriers through mmse() (fresh output,
    and out=/sinr= given) and through the one-to-one function;
  - each detector on 12 symbols x 3276 subcarriers: symbol-subcarriers per
    second of mmse() and of the one-to-one function, against C's;
  - 4 threads against 1, each running mmse() on 12 x 3276 (2X2), on the CPUs
    given: the speed-up of Python and of C.

    taskset -c 8-11 python3 bench/python/bench_python.py --build build --cpus 8-11

The first CPU of --cpus takes the single-thread measurements. On a machine
shared with other jobs, whose load comes and goes between batches, the
fastest batch of each side (--statistic min, with more repetitions) is the
steadier estimate of what the calls themselves cost."""
import argparse
import os
import statistics
import subprocess
import sys
import threading
import time


def cpus(text):
    out = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        out += list(range(int(lo), int(hi or lo) + 1))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build", help="build tree (its python/ and bench/)")
    ap.add_argument("--cpus", default=None, help="CPUs to use, e.g. 8-11 (default: those allowed)")
    ap.add_argument("--repetitions", type=int, default=7)
    ap.add_argument("--statistic", choices=("median", "min"), default="median",
                    help="of the repetitions of each side (default median)")
    args = ap.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import numpy as np
    import nupeq4

    cbench = os.path.join(args.build, "bench", "nupeq4_pybench_c")
    allowed = cpus(args.cpus) if args.cpus else sorted(os.sched_getaffinity(0))
    single = {allowed[0]}
    os.sched_setaffinity(0, single)

    def c(*argv):
        return float(subprocess.run([cbench, *map(str, argv)], capture_output=True, text=True,
                                    check=True).stdout.split()[0])

    def py(fn, n):
        t0 = time.perf_counter()
        for _ in range(n):
            fn()
        return (time.perf_counter() - t0) / n * 1e9

    pick = min if args.statistic == "min" else statistics.median          # of times
    pick_rate = max if args.statistic == "min" else statistics.median     # of rates

    def side_by_side(c_args, fn, n):
        cs, ps = [], []
        for _ in range(args.repetitions):
            cs.append(c(*c_args, n))
            ps.append(py(fn, n))
        return pick(cs), pick(ps)

    rows = []
    print(f"nupeq4 {nupeq4.__version__}, library {nupeq4.library_path()}; Python {sys.version.split()[0]}; "
          f"CPUs {allowed}; {args.repetitions} repetitions, "
          f"{'medians' if args.statistic == 'median' else 'fastest of each'}")

    # 1. CRC of 9 bytes.
    msg = b"123456789"
    for label, fn in (("crc24a_8u(bytes 9)", lambda: nupeq4.crc24a_8u(msg)),
                      ("crc24a(bytes 9)", lambda: nupeq4.crc24a(msg))):
        c_ns, p_ns = side_by_side(("crc9",), fn, 200000)
        rows.append((label, f"C {c_ns:.1f} ns", f"Python {p_ns:.1f} ns", f"+{(p_ns - c_ns) / 1000:.3f} us",
                     "goal +0.5 us", "met" if p_ns - c_ns <= 500 else "MISSED"))

    rng = np.random.default_rng(1)

    def inputs(L, A, S, K):
        h = np.empty((L, A, S, K), nupeq4.c16)
        y = np.empty((A, S, K), nupeq4.c16)
        for a in (h, y):
            a["re"] = rng.integers(-6000, 6000, a.shape)
            a["im"] = rng.integers(-6000, 6000, a.shape)
        return h, y

    def one_to_one(L, A, S, K, h, y):
        """The one-to-one function's call in the C program's layout."""
        ent = [np.ascontiguousarray(h[:, 2 * e:2 * e + 2].transpose(2, 1, 0, 3)).reshape(-1) for e in range(A // 2)]
        if A == 2:
            ent.append(ent[0])
        span = K if L == 2 else (K + 3) // 4 * 4
        grp, lay = 16 * span, (S + 3) // 4 * 16 * span
        dst = np.empty(L * lay // 4, nupeq4.c16)
        res = np.zeros(2, np.float32)
        fn1 = getattr(nupeq4, f"mimo_mmse_{L}x{A}_16sc")
        term = nupeq4.noise_term(5e5, L, A)
        return lambda: fn1(ent, 2 * L * K * 4, L * K * 4, K * 4, y, term, dst, lay, grp, S, K, res)

    # 2. 1 x 4 subcarriers.
    for L, A in ((1, 2), (1, 4), (2, 2), (2, 4)):
        h, y = inputs(L, A, 1, 4)
        out = np.empty((L, 1, 4), nupeq4.c16)
        sinr = np.empty(2, np.float32) if L == 2 else None
        for label, fn in ((f"mmse {L}X{A} 1x4", lambda: nupeq4.mmse(h, y, 5e5)),
                          (f"mmse {L}X{A} 1x4, out given", lambda: nupeq4.mmse(h, y, 5e5, out=out, sinr=sinr)),
                          (f"mimo_mmse_{L}x{A}_16sc 1x4", one_to_one(L, A, 1, 4, h, y))):
            c_ns, p_ns = side_by_side(("det", L, A, 1, 4), fn, 20000)
            rows.append((label, f"C {c_ns / 1000:.3f} us", f"Python {p_ns / 1000:.3f} us",
                         f"+{(p_ns - c_ns) / 1000:.3f} us", "goal +3 us", "met" if p_ns - c_ns <= 3000 else "MISSED"))

    # 3. 12 x 3276: rates.
    S, K = 12, 3276
    for L, A in ((1, 2), (1, 4), (2, 2), (2, 4)):
        K_ = K if L == 1 else K // 4 * 4
        h, y = inputs(L, A, S, K_)
        out = np.empty((L, S, K_), nupeq4.c16)
        sinr = np.empty(2, np.float32) if L == 2 else None
        for label, fn in ((f"mmse {L}X{A} 12x{K_}", lambda: nupeq4.mmse(h, y, 5e5, out=out, sinr=sinr)),
                          (f"mimo_mmse_{L}x{A}_16sc 12x{K_}", one_to_one(L, A, S, K_, h, y))):
            c_ns, p_ns = side_by_side(("det", L, A, S, K_), fn, 200)
            c_rate, p_rate = S * K_ / c_ns * 1e3, S * K_ / p_ns * 1e3
            rows.append((label, f"C {c_rate:.1f} M/s", f"Python {p_rate:.1f} M/s", f"{p_rate / c_rate:.3f} of C",
                         "goal >= 0.95", "met" if p_rate / c_rate >= 0.95 else "MISSED"))

    # 4. Threads.
    if len(allowed) >= 4:
        os.sched_setaffinity(0, set(allowed[:4]))
        L, A, S, K_ = 2, 2, 12, 3276
        hs = [inputs(L, A, S, K_) for _ in range(4)]
        n = 100

        def run_threads(t):
            def work(j):
                h, y = hs[j]
                out = np.empty((L, S, K_), nupeq4.c16)
                sinr = np.empty(2, np.float32)
                for _ in range(n):
                    nupeq4.mmse(h, y, 5e5, out=out, sinr=sinr)
            threads = [threading.Thread(target=work, args=(j,)) for j in range(t)]
            t0 = time.perf_counter()
            for th in threads:
                th.start()
            for th in threads:
                th.join()
            return t * n / (time.perf_counter() - t0)

        p1, p4, c1, c4 = [], [], [], []
        for _ in range(args.repetitions):
            c1.append(c("threads", 1, L, A, S, K_, n))
            c4.append(c("threads", 4, L, A, S, K_, n))
            p1.append(run_threads(1))
            p4.append(run_threads(4))
        sp, sc = pick_rate(p4) / pick_rate(p1), pick_rate(c4) / pick_rate(c1)
        rows.append(("4 threads / 1, mmse 2X2 12x3276", f"C {sc:.2f}x", f"Python {sp:.2f}x",
                     f"Python 1 thread {pick_rate(p1):.0f} calls/s", "goal >= 3.5x",
                     "met" if sp >= 3.5 else "MISSED"))
    else:
        rows.append(("4 threads / 1", "skipped: fewer than 4 CPUs given", "", "", "", ""))

    widths = [max(len(r[j]) for r in rows) for j in range(6)]
    for r in rows:
        print("  ".join(f"{v:<{w}}" for v, w in zip(r, widths)).rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
