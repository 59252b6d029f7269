#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/two-layer-steps refuses stored schedules that do not fit the step:
an unknown or repeated operation name, a left-out operation, an operation
placed before one it depends on; the stored schedules themselves pass. With
--one-layer, the same for scripts/one-layer-steps' steps."""
import json
import os
import sys
from importlib.machinery import SourceFileLoader

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
if sys.argv[1:] == ["--one-layer"]:
    # scripts/one-layer-steps runs the same checks on its own steps.
    one = SourceFileLoader("one_layer_steps", os.path.join(ROOT, "scripts", "one-layer-steps")).load_module()
    steps = one.tl
else:
    steps = SourceFileLoader("two_layer_steps", os.path.join(ROOT, "scripts", "two-layer-steps")).load_module()


def refused(shape, order, words):
    try:
        steps.ids_from_names(shape, order)
    except steps.ScheduleError as e:
        missing = [w for w in words if w not in str(e)]
        return "" if not missing else "message %r lacks %s" % (str(e), missing)
    return "accepted"


def main():
    with open(steps.SCHEDULES) as f:
        stored = json.load(f)
    failures = []
    for shape in steps.SHAPES:
        order = stored[shape]["order"]
        ids = steps.ids_from_names(shape, order)
        if steps.names_from_ids(shape, ids) != order:
            failures.append(shape + ": names do not round-trip")
        g = steps.build(shape)
        first = g.ops[ids[0]]
        # The first operation that depends on another scheduled operation,
        # moved to the front.
        k = next(i for i, n in enumerate(order) if any(d.kind != "memval" for d in g.ops[ids[i]].deps))
        cases = {
            "unknown": (order[:1] + ["mulps.0000000000"] + order[1:], ["mulps.0000000000", "--search " + shape]),
            "repeated": (order + [order[0]], [order[0]]),
            "left out": (order[1:], [first.name, "leaves out"]),
            "before its operand": ([order[k]] + order[:k] + order[k + 1:], [order[k], "depends on"]),
        }
        for what, (bad, words) in cases.items():
            r = refused(shape, bad, words)
            if r:
                failures.append("%s, %s: %s" % (shape, what, r))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
