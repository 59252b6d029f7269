#!/bin/sh
# Every export listed in the version script must disassemble to one indirect
# jump through a RIP-relative slot (an optional endbr64 first), nothing else.
set -eu
objdump=$1; lib=$2; map=$3
names=$(sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' "$map")
fail=0
count=0
for name in $names; do
    count=$((count + 1))
    body=$("$objdump" -d --no-show-raw-insn --disassemble="$name" "$lib" |
        sed -n "/<$name>:/,/^\$/p" | tail -n +2 | sed '/^$/d' |
        awk -F'\t' '{print $2}' | grep -v '^endbr64' | sed 's/ *$//')
    first=$(printf '%s\n' "$body" | head -n 1)
    lines=$(printf '%s\n' "$body" | grep -cv '^nop' || true)
    case "$first" in
        "jmp    *"*"(%rip)"*) ;;
        *) echo "$name: not a jump through a slot: $first"; fail=1 ;;
    esac
    if [ "$lines" -ne 1 ]; then
        echo "$name: $lines instructions"; printf '%s\n' "$body"; fail=1
    fi
done
[ "$count" -eq 15 ] || { echo "expected 15 exports in $map, found $count"; fail=1; }
exit $fail
