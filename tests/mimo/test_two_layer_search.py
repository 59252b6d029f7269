#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The schedule search of scripts/two-layer-steps gives the same result
whatever order a step's operations are made in (the order a trace or
build() happens to produce them in) and whatever the number of jobs: a
small graph full of ties and a real step, each made in shuffled orders,
list scheduled with every kind of parameter, give the same order of
operation names and the same instructions; a short search of the one-symbol
2X2 step, run on a shuffled graph with one job and on the script's own with
two, finds the same schedule, and --reproduce's check accepts it and
refuses another. Every stored schedule records its whole search (a full one
takes minutes: scripts/two-layer-steps --reproduce all runs them). The
one-layer steps (scripts/one-layer-steps, the same search on their graphs)
are checked the same way: a real step shuffled, their stored records, a
short search found again."""
import json
import os
import random
import shutil
import sys
from importlib.machinery import SourceFileLoader

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
steps = SourceFileLoader("two_layer_steps", os.path.join(ROOT, "scripts", "two-layer-steps")).load_module()


def link(g):
    """Dependencies, users and names, as build() sets them."""
    for op in g.ops:
        op.deps = [s for s in op.srcs if s.kind != "memval"] + op.order_dep
        for d in op.deps:
            d.succ.append(op)
    steps.name_ops(g)
    return g


def small(seed):
    """Two stages of equal-latency operations with many ties (the same sums
    of different rows, a commutative pair, two operations computing the same
    value), made in an order shuffled by seed, commutative operands either
    way round; None keeps the written order."""
    rng = random.Random(seed)
    g = steps.Graph()
    todo = []
    const = g.memval(("const", "scale"))

    def later(f):
        todo.append(f)

    made = {}
    for s in ("o", "e"):
        for a in range(2):
            later(lambda s=s, a=a: (setattr(g, "task", 1 if s == "o" else 2),
                                    made.__setitem__((s, a), g.loadrow((s, a, 0), 0))))
    if seed is not None:
        rng.shuffle(todo)
    for f in todo:
        f()
    ops = []
    for t, s in ((1, "o"), (2, "e")):
        g.task = t
        x, y = made[(s, 0)], made[(s, 1)]
        pairs = [("paddd", x, y, True), ("paddd", y, x, True), ("psubd", x, y, False), ("psubd", y, x, False),
                 ("pmaddwd", x, x, True), ("pmaddwd", y, y, True)]
        if seed is not None:
            rng.shuffle(pairs)
            pairs = [(mn, b, a, comm) if comm and rng.random() < 0.5 else (mn, a, b, comm) for mn, a, b, comm in pairs]
        vals = [g.alu(mn, a, b, comm) for mn, a, b, comm in pairs]
        # The stores' places by what each value is, not by the order made.
        vals.sort(key=lambda v: (v.mn, sorted(s.mem for s in v.srcs) if v.comm else [s.mem for s in v.srcs]))
        for k, v in enumerate(vals):
            m = g.alu("mulps", v, const, True)
            ops.append((t, s, k, m))
    if seed is not None:
        rng.shuffle(ops)
    for t, s, k, m in ops:
        g.task = t
        g.store("movaps", m, ("out_h", s, k % 2, steps.FIELDS[k]))
    return link(g)


def shuffled(g, seed):
    """g's operations made again in a random order that respects what they
    depend on, commutative ones with their operands either way round."""
    rng = random.Random(seed)
    pre = {o.id: [s.id for s in o.srcs] + [d.id for d in o.order_dep] for o in g.ops}
    new, made = steps.Graph(g.shape), {}
    while len(made) < len(g.ops):
        ready = [o for o in g.ops if o.id not in made and all(p in made for p in pre[o.id])]
        o = rng.choice(ready)
        srcs = [made[s.id] for s in o.srcs]
        if o.comm and rng.random() < 0.5:
            srcs.reverse()
        c = new.add(steps.Op(o.kind, o.mn, srcs, o.imm, o.comm, o.mem))
        c.task = o.task
        c.order_dep = [made[d.id] for d in o.order_dep]
        made[o.id] = c
    return link(new)


def schedule(g, args):
    plan, model, noise, window, maxlive, base = args
    ids = steps.list_schedule(g, plan, model, random.Random(7), noise, window, maxlive, base)
    order = [g.ops[i] for i in ids]
    return [o.name for o in order], steps.Emitter(g, order).emit()


def one_layer():
    """The checks above on the one-layer steps. Loading scripts/one-layer-steps
    gives the module its graphs, so this runs after the two-layer checks."""
    ol = SourceFileLoader("one_layer_steps", os.path.join(ROOT, "scripts", "one-layer-steps")).load_module()
    tl = ol.tl
    failures = []

    def sched(shape, g, args):
        plan, model, noise, window, maxlive, base = args
        ids = tl.list_schedule(g, plan, model, random.Random(7), noise, window, maxlive, base)
        order = [g.ops[i] for i in ids]
        ol._current["shape"] = shape
        e = ol.CarryEmitter(g, order, ol.carried(shape)) if shape in ol.CARRY else tl.Emitter(g, order)
        return [o.name for o in order], e.emit()

    for shape in ol.SHAPES:
        step = ol.build(shape)
        plans = ol.PLANS[shape]
        names = sorted(plans)
        settings = [(plans[names[0]], "mix", 8, 40, 16, "depth"), (plans[names[-1]], "atom", 0, 25, 14, "height")]
        g = shuffled(step, 1)
        if [o.name for o in g.ops] == [o.name for o in step.ops]:
            failures.append("%s: the shuffled graph is made in the same order" % shape)
        for args in settings:
            if sched(shape, g, args) != sched(shape, step, args):
                failures.append("%s, %s: another schedule" % (shape, args[1:]))

    with open(ol.SCHEDULES) as f:
        stored = json.load(f)
    for shape in ol.SHAPES:
        p = stored[shape].get("search", {})
        lacks = [k for k in ("candidates", "climb", "climbers", "rounds", "seed", "limits") if k not in p]
        if lacks or sorted(p["limits"]) != sorted(tl.CPUS):
            failures.append("%s: the stored schedule does not record its search (%s)" % (shape, lacks or "limits"))
        elif stored[shape]["start"] not in [list(a[1:]) for a in tl.candidate_args(shape, p)]:
            failures.append("%s: the stored start is not one of the search's candidates" % shape)

    if shutil.which(tl.mca_runner.LLVM_MCA) is not None:
        shape = "1x2s"
        params = {"candidates": 3, "climb": 4, "climbers": 2, "seed": 5, "limits": tl.LIMITS[shape]}
        start, ids = tl.search(shape, params, 2)
        found = {shape: {"start": start, "order": tl.names_from_ids(shape, ids), "search": params}}
        build = ol.build
        tl.build = ol.build = lambda s: shuffled(build(s), 4)
        try:
            ok, msg = tl.reproduce(shape, found, 1)
        finally:
            tl.build = ol.build = build
        if not ok:
            failures.append("a one-layer search on the shuffled graph with one job: " + msg)
    return failures


def main():
    failures = []
    settings = [(plan, model, noise, window, maxlive, base)
                for plan in ([[1], [2]], [[1, 2]]) for model in ("atom", "slm", "mix")
                for noise, window, maxlive, base in ((0, 3, 4, "depth"), (2, 20, 16, "height"), (8, 6, 6, "depth"))]
    ref = small(None)
    if len({o.name for o in ref.ops}) != len(ref.ops):
        failures.append("small graph: names not unique")
    for seed in range(1, 6):
        g = small(seed)
        if sorted(o.name for o in g.ops) != sorted(o.name for o in ref.ops):
            failures.append("small graph, order %d: other names" % seed)
            continue
        for args in settings:
            if schedule(g, args) != schedule(ref, args):
                failures.append("small graph, order %d, %s: another schedule" % (seed, args[1:]))
    step = steps.build("2x2s")
    plans = steps.PLANS["2x2s"]
    step_settings = [(plans["c4c"], "mix", 8, 40, 16, "depth"), (plans["c4a"], "atom", 0, 25, 14, "height"),
                     (plans["c4b"], "slm", 2, 18, 15, "depth")]
    for seed in (1, 2):
        g = shuffled(step, seed)
        if [o.name for o in g.ops] == [o.name for o in step.ops]:
            failures.append("2x2s: the shuffled graph is made in the same order")
        for args in step_settings:
            if schedule(g, args) != schedule(step, args):
                failures.append("2x2s, order %d, %s: another schedule" % (seed, args[1:]))

    # Every stored schedule records the whole of its search, and started
    # from one of the candidates its seed draws, or from the order it records
    # by names ("from"), which must still fit the step; but for these, kept
    # from an earlier search that no parameters reproduce. Searching one of
    # them again means taking it off this list.
    unrecorded = set()
    climbed = []
    with open(steps.SCHEDULES) as f:
        stored = json.load(f)
    for shape in steps.SHAPES:
        p = stored[shape].get("search", {})
        lacks = [k for k in ("candidates", "climb", "climbers", "rounds", "seed", "limits") if k not in p]
        if shape in unrecorded:
            if not lacks:
                failures.append("%s records its search now: take it off the test's list" % shape)
            continue
        if lacks or sorted(p["limits"]) != sorted(steps.CPUS):
            failures.append("%s: the stored schedule does not record its search (%s)" % (shape, lacks or "limits"))
            continue
        if "from" in p:
            try:
                steps.ids_from_names(shape, p["from"])
            except steps.ScheduleError as e:
                failures.append("%s: the order the search started from does not fit: %s" % (shape, e))
                continue
            if stored[shape]["start"] != "from":
                failures.append("%s: a search from a recorded order records start %r" % (shape, stored[shape]["start"]))
            if p.get("every"):
                climbed.append((shape, p["from"], stored[shape]["order"], p["every"]))
        elif stored[shape]["start"] not in [list(a[1:]) for a in steps.candidate_args(shape, p)]:
            failures.append("%s: the stored start is not one of the search's candidates" % shape)

    # A short search, recorded, and found again (llvm-mca-14 measures).
    if shutil.which(steps.mca_runner.LLVM_MCA) is None:
        for f in failures:
            print("FAIL: " + f)
        print("no %s: the search itself not run" % steps.mca_runner.LLVM_MCA)
        return 1 if failures else 77
    # The hand-off the score weighs (--gap): from a step's store of a
    # scratch slot to the next step's first read of it, spill slots aside.
    lines = ["addps %d(%%[scr]), %%xmm1" % (steps.HEADS + 16), "movaps %%xmm2, %d(%%[scr])" % steps.SPILL,
             "mulps %d(%%[scr]), %%xmm3" % steps.ACC, "movaps %%xmm1, %d(%%[scr])" % (steps.HEADS + 16),
             "movaps %%xmm4, %d(%%[scr])" % steps.ACC, "movaps %d(%%[scr]), %%xmm5" % steps.SPILL]
    # The head slot: stored at 3, read at 0 of the next step (3 of 6); the
    # accumulator 4 of 6.
    if steps.handoff(lines) != 3 / 6:
        failures.append("handoff() of the fixture is %s, not 1/2" % steps.handoff(lines))
    # Their mean (--mean-gap): the head slot's 3 of 6 and the accumulator's 4.
    if abs(steps.handoff(lines, mean=True) - (3 / 6 + 4 / 6) / 2) > 1e-12:
        failures.append("handoff(mean=True) of the fixture is %s, not 7/12" % steps.handoff(lines, mean=True))
    for shape in steps.SHAPES:
        search = stored[shape].get("search", {})
        lines = steps.lines_for(shape, steps.ids_from_names(shape, stored[shape]["order"]))[0]
        if search.get("gap") and steps.handoff(lines) < search["gap"]:
            failures.append("%s: the stored order hands a value on sooner than its search's gap" % shape)
        if search.get("mean_gap") and steps.handoff(lines, mean=True) < search["mean_gap"]:
            failures.append("%s: the stored order's mean hand-off is under its search's mean_gap" % shape)

    params = {"candidates": 4, "climb": 6, "climbers": 2, "seed": 3, "limits": steps.LIMITS["2x2s"], "gap": 0.33}
    start, ids = steps.search("2x2s", params, 2)
    names = steps.names_from_ids("2x2s", ids)
    build = steps.build
    other = shuffled(step, 3)
    steps.build = lambda shape: shuffled(step, 3) if shape == "2x2s" else build(shape)
    try:
        stored = {"2x2s": {"start": start, "order": names, "search": params}}
        ok, msg = steps.reproduce("2x2s", stored, 1)
        if not ok:
            failures.append("a search on the shuffled graph with one job: " + msg)
        if [o.name for o in other.ops] == [o.name for o in step.ops]:
            failures.append("2x2s: the shuffled graph is made in the same order")
        stored["2x2s"]["order"] = names[1:2] + names[:1] + names[2:]
        ok, msg = steps.reproduce("2x2s", stored, 1)
        if ok or "place 0" not in msg:
            failures.append("--reproduce accepted another order: " + msg)
    finally:
        steps.build = build

    # A climb that keeps only moves no model's figure grows by ends no slower
    # than its start on any model: the stored ones and a short one, from a
    # list schedule of 2x2s with targets that reward Atom alone (without the
    # rule its moves trade the other models for Atom), found again with one
    # job on a shuffled graph.
    lim = {"atom": 30.0, "slm": 100.0, "btver2": 100.0, "znver3": 100.0}
    first, _ = schedule(step, (plans["c4a"], "atom", 2, 20, 16, "depth"))
    params = {"candidates": 0, "climb": 12, "climbers": 2, "seed": 4, "limits": lim, "every": True, "from": first}
    start, ids = steps.search("2x2s", params, 2)
    names = steps.names_from_ids("2x2s", ids)
    if names == first:
        failures.append("the short climb from a recorded order kept no move")
    climbed.append(("2x2s (short climb)", params["from"], names, True))
    for shape, before, after, every in climbed:
        sh, ordered = shape.split()[0], every == "ordered"
        old = steps.measure(sh, steps.ids_from_names(sh, before), 200, ordered)
        new = steps.measure(sh, steps.ids_from_names(sh, after), 200, ordered)
        worse = [c for c in old if not c.startswith("handoff") and new[c] > old[c]]
        if worse:
            failures.append("%s: slower than the order it climbed from on %s" % (shape, ", ".join(worse)))
    steps.build = lambda shape: shuffled(step, 5) if shape == "2x2s" else build(shape)
    try:
        ok, msg = steps.reproduce("2x2s", {"2x2s": {"start": start, "order": names, "search": params}}, 1)
        if not ok:
            failures.append("a climb from a recorded order on the shuffled graph with one job: " + msg)
    finally:
        steps.build = build
    failures += one_layer()
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
