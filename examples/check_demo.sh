#!/bin/sh
# SPDX-License-Identifier: MIT
# The demo's test. Usage: check_demo.sh DEMO WORK_DIR
#  - 16QAM at 60 dB, every configuration: EVM below -40 dB, no bit errors,
#    every CRC passes, and each two-layer SINR estimate within 1 dB of the
#    measured SINR (at this SNR the measured one also holds the output's
#    1/2048 truncation, which the estimate leaves out: up to about 0.6 dB);
#  - 16QAM at 20 dB: each two-layer SINR estimate within 0.5 dB of the measured;
#  - QPSK at 0 dB: every CRC fails;
#  - bad options: non-zero exit and a message naming the problem, values
#    shown as written, a repeated option refused, a number beyond 64 bits
#    out of range; short options with the value attached (-c2x2);
#  - SNR 90 dB: the infinite two-layer estimate, and the note saying why;
#  - a write error on standard output: a message and exit status 1;
#  - a configuration or SNR named twice runs once; --version;
#  - --svg writes a picture at a path relative to the working directory and
#    refuses one it cannot write before simulating.
set -u
demo=$1
work=$2
mkdir -p "$work"
failed=0

complain() {
    echo "FAIL: $*" >&2
    failed=1
}

# check NAME AWK-CONDITION-PER-ROW -- DEMO-ARGS...: every CSV row must satisfy
# the condition (fields: $1 config, $4 EVM, $5/$7 measured SINR of layer 0/1,
# $6/$8 estimates, $10 bit errors, $12 blocks, $13 blocks passed).
check() {
    name=$1
    cond=$2
    shift 3
    out="$work/$name.csv"
    if ! "$demo" --csv "$@" >"$out" 2>"$work/$name.err"; then
        complain "$name: demo exited with $? ($(cat "$work/$name.err"))"
        return
    fi
    rows=$(awk -F, 'NR > 1' "$out" | wc -l)
    [ "$rows" -ge 1 ] || complain "$name: no result rows"
    bad=$(awk -F, -v OFS=, "
        function abs(v) { return v < 0 ? -v : v }
        NR > 1 && !($cond) { print }" "$out")
    if [ -n "$bad" ]; then
        complain "$name: rows outside the bounds ($cond):"
        echo "$bad" >&2
    fi
    cat "$out"
}

two_layer_margin() {  # estimate within $1 dB of the measured SINR, both layers
    echo "(\$6 == \"\" || (abs(\$6 - \$5) <= $1 && abs(\$8 - \$7) <= $1))"
}

check high "\$4 < -40 && \$10 == 0 && \$13 == \$12 && $(two_layer_margin 1.0)" -- \
    -m 16qam -s 60 --seed 1
check mid "$(two_layer_margin 0.5)" -- -m 16qam -s 20 --seed 1
check low "\$13 == 0" -- -m qpsk -s 0 --seed 1

# Bad options: exit status 2 and a message that names the offending option.
expect_error() {
    pattern=$1
    shift
    "$demo" "$@" >"$work/bad.out" 2>"$work/bad.err"
    rc=$?
    if [ "$rc" -ne 2 ]; then
        complain "'$*' exited with $rc, expected 2"
    elif ! grep -q -- "$pattern" "$work/bad.err"; then
        complain "'$*' did not say '$pattern': $(cat "$work/bad.err")"
    fi
}
expect_error "--snr" --snr abc
expect_error "--snr: 200 dB is outside" --snr 200
expect_error "--snr: 1e3 dB is outside" --snr 10,1e3
expect_error "reaches 200 dB" --snr 0:50:200
expect_error "--snr is given more than once" --snr 10 -s 20
expect_error "--config is given more than once" -c 1x2 --config=2x2
expect_error "cannot write '$work/no-such-dir/x.svg'" --svg "$work/no-such-dir/x.svg"
expect_error "--snr" --snr 10:-5:40
expect_error "--config" --config 3x3
expect_error "--modulation" --modulation 8psk
expect_error "--subcarriers" --subcarriers 30
expect_error "--subcarriers" --subcarriers 40000
expect_error "--symbols" --symbols 13
expect_error "--seed" --seed -1
expect_error "--seed: 9223372036854775808 is out of range" --seed 9223372036854775808
expect_error "--seed: 99999999999999999999 is out of range" --seed 99999999999999999999
expect_error "--symbols: -99999999999999999999 is out of range" --symbols -99999999999999999999
expect_error "--seed: '12x' is not a whole number" --seed 12x
expect_error "--config: unknown configuration '3x3'" -c3x3
expect_error "--snr: 'abc' is not a number" -sabc
expect_error "unknown option '-x2'" -x2
expect_error "unknown option" --frobnicate
expect_error "needs a value" --svg

# Values attached to short options, as getopt takes them: -c2x2 is -c 2x2.
check attached "\$1 == \"2x2\" && \$2 == \"QPSK\" && \$3 == 30" -- -c2x2 -mqpsk -s30 --symbols 2 --subcarriers 24

# Above about 80 dB the noise term rounds to 0 and the two-layer estimate is
# infinite: "inf" in the CSV, and a note under the table that says why.
check unregularised "\$6 == \"inf\" && \$8 == \"inf\"" -- -c 2x2 -s 90 --symbols 1 --subcarriers 24
"$demo" -c 2x2 -s 90 --symbols 1 --subcarriers 24 | grep -q "noise term rounded to 0" ||
    complain "no note explains the infinite SINR estimate"

# A write error on standard output is reported and fails the run.
if [ -w /dev/full ]; then
    for args in "--csv -c 1x2 -s 30 --symbols 1 --subcarriers 24" "-c 1x2 -s 30 --symbols 1 --subcarriers 24" \
        "--version" "--help"; do
        # shellcheck disable=SC2086
        "$demo" $args >/dev/full 2>"$work/full.err"
        rc=$?
        if [ "$rc" -ne 1 ] || ! grep -q "cannot write standard output" "$work/full.err"; then
            complain "'$args' > /dev/full exited with $rc: $(cat "$work/full.err")"
        fi
    done
fi

# A repeated configuration or SNR runs once.
rows=$("$demo" --csv -c 2x2,1x2,2x2,all -s 30,30.0,40 --symbols 2 --subcarriers 24 2>&1 | awk -F, 'NR > 1 { print $1 "@" $3 }' | sort | uniq -c | awk '{ print $1 }' | sort -u)
count=$("$demo" --csv -c 2x2,1x2,2x2,all -s 30,30.0,40 --symbols 2 --subcarriers 24 | awk 'NR > 1' | wc -l)
[ "$rows" = "1" ] && [ "$count" -eq 8 ] || complain "repeated configurations or SNRs ran more than once ($count rows)"

"$demo" --version | grep -q "^nupeq4-demo [0-9.+]* with nupE" || complain "--version: $("$demo" --version 2>&1)"

# The constellation picture, at a path relative to the working directory.
mkdir -p "$work/svgdir"
rm -f "$work/svgdir/rel.svg"
if (cd "$work/svgdir" && "$demo" -c 1x2 -s 40 --symbols 1 --subcarriers 24 --svg rel.svg >/dev/null); then
    [ -s "$work/svgdir/rel.svg" ] || complain "--svg rel.svg was not written in the working directory"
else
    complain "--svg with a relative path failed"
fi

# The constellation picture.
svg="$work/constellation.svg"
rm -f "$svg"
if "$demo" -c 2x2 -s 10,30 --symbols 4 --subcarriers 240 --svg "$svg" >"$work/svg.out"; then
    grep -q "<svg" "$svg" 2>/dev/null && grep -q "</svg>" "$svg" || complain "--svg wrote no picture"
else
    complain "--svg run failed"
fi

[ "$failed" -eq 0 ] && echo "demo checks passed"
exit "$failed"
