# SPDX-License-Identifier: MIT
"""A rough model of a wide out-of-order core running a loop of vector
instructions (for scripts/two-layer-steps): what llvm-mca's models leave out
of a step that hands values to the next one through memory.

llvm-mca takes every load as independent of the stores before it, so a
value a step stores into the scratch block and the next step reads costs it
nothing. On a real core the load waits for the store's data (store-to-load
forwarding), and while it waits, the instructions behind it that depend on
it fill the scheduler and the reorder window until dispatch stops. This
model follows each instruction of many passes of the loop, in program
order, through

  dispatch  DISPATCH a cycle, in order; not before the instruction ROB
            places earlier has retired, nor before the one SCHEDULER places
            earlier has issued (the instructions dispatched and waiting for
            their operands fit in the scheduler);
  issue     once its operands are ready, on the first cycle from then with
            a free pipe of its kind (PIPES); a vector move takes none (from
            a register renamed away, from memory a load alone);
  memory    a load's data LOAD cycles after it issues; a load of a scratch
            slot (%[scr]) that an earlier instruction stored no sooner than
            FORWARD cycles after that store issued;
  retire    in order, once done.

Its figure is the cycles of one pass in the steady state. The sizes are
those of a recent large core (8-wide dispatch, a 448-entry reorder window):
an estimate for ranking orders of one step, not a cycle count."""
import re

DISPATCH = 8
ROB = 448
SCHEDULER = 96
LOAD = 7
FORWARD = 7
PIPES = {"mul": 2, "add": 2, "cvt": 2, "valu": 4, "load": 3, "store": 2}
LATENCY = {"mulps": 3, "addps": 3, "subps": 3, "cvttps2dq": 3, "cvtdq2ps": 3, "pmaddwd": 3, "rcpps": 3,
           "pmulhrsw": 3, "phaddsw": 2, "movd": 2}
KIND = {"mulps": "mul", "pmaddwd": "mul", "pmulhrsw": "mul", "rcpps": "mul", "addps": "add", "subps": "add",
        "cvttps2dq": "cvt", "cvtdq2ps": "cvt"}
# Moves: register to register renamed away, from memory a load alone.
MOVES = {"movdqa", "movdqu", "movaps", "movups"}
# Instructions whose destination is not also a source.
WRITE_ONLY = {"movdqa", "movdqu", "movaps", "movups", "movd", "movq", "cvttps2dq", "cvtdq2ps", "pshufd",
              "pshuflw", "pshufhw", "rcpps"}
OPERAND = re.compile(r"-?\d+\(%\[\w+\](?:,%\[\w+\](?:,\d)?)?\)|%xmm\d+|\$-?\d+")


def parse(lines):
    """(mnemonic, operands) of each line (AT&T order: the destination last)."""
    out = []
    for line in lines:
        mn, _, rest = line.strip().partition(" ")
        out.append((mn, OPERAND.findall(rest)))
    return out


def cycles(lines, passes=20):
    """Cycles per pass of the loop made of lines, in the steady state (the
    second half of passes)."""
    ins = parse(lines)
    busy = {}

    def take(kind, t):
        while busy.get((kind, t), 0) >= PIPES[kind]:
            t += 1
        busy[(kind, t)] = busy.get((kind, t), 0) + 1
        return t

    ready, stored = {}, {}
    disp, issue, retire, ends = [], [], [], []
    k = 0
    for _ in range(passes):
        for mn, ops in ins:
            d = disp[k - 1] if k else 0
            if k >= DISPATCH:
                d = max(d, disp[k - DISPATCH] + 1)
            if k >= ROB:
                d = max(d, retire[k - ROB] + 1)
            if k >= SCHEDULER:
                d = max(d, issue[k - SCHEDULER])
            srcs, dst = ops[:-1], ops[-1]
            if mn not in WRITE_ONLY:
                srcs = srcs + [dst]
            t = d + 1
            for s in srcs:
                if s.startswith("%"):
                    t = max(t, ready.get(s, 0))
                elif not s.startswith("$"):
                    at = take("load", t) + LOAD
                    if "%[scr]" in s and s in stored:
                        at = max(at, stored[s] + FORWARD)
                    t = max(t, at)
            if not dst.startswith("%"):
                ti = take("store", t)
                done = ti + 1
                stored[dst] = ti
            elif mn in MOVES and not ops[0].startswith("$"):
                ti = done = t  # renamed away, or a load: its data at t
                ready[dst] = t
            else:
                ti = take(KIND.get(mn, "valu"), t)
                done = ti + LATENCY.get(mn, 1)
                ready[dst] = done
            disp.append(d)
            issue.append(ti)
            retire.append(max(done, retire[-1] if retire else 0))
            k += 1
        ends.append(retire[-1])
    half = passes // 2
    return (ends[-1] - ends[half - 1]) / (passes - half)
