#!/usr/bin/env bash
# Checks the optimised code of one benchmark pass in an ARM soft-float
# executable by running it: a small interpreter follows the function's
# instructions, keeps the integers concrete, and records every call to the
# soft-float helpers with where its arguments came from. The record must be
# exactly that of 100 terms, each converting the index to single precision,
# widening it to double, dividing 1.0 by it and adding the quotient to a sum
# that starts at 0.0.
#   check_pass.sh OBJDUMP EXECUTABLE FUNCTION
# With PROBES FUNCTIONS... after "--probes", it first checks that each of
# those functions, every one a wrong pass, is rejected.
set -uo pipefail
source "$(dirname "$0")/checks.sh"

objdump=$1
image=$2
function=$3
shift 3

# Prints the helper calls that FUNCTION in IMAGE makes, one per line, or a
# line starting with "error:" where the interpreter cannot follow the code.
trace_pass() {
    "$objdump" -d --no-show-raw-insn "$1" | awk -v fn="<$2>:" '
    function hex(s,    n, i, c) {
        sub(/^0x/, "", s); n = 0
        for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", substr(s, i, 1)); n = n * 16 + c - 1 }
        return n
    }
    function u32(n) { n = n % 4294967296; return n < 0 ? n + 4294967296 : n }
    function is_int(v) { return v ~ /^[0-9]+$/ }
    function imm(s) { sub(/^#/, "", s); return s ~ /^-/ ? u32(s + 0) : s + 0 }
    function value(op) { return op ~ /^#/ ? imm(op) : (op in reg ? reg[op] : "?") }
    function fail(why) { print "error: " why " at " addr[pc]; exit 1 }
    function dbl(lo, hi) {
        if (lo ~ /\.lo$/ && hi ~ /\.hi$/ && substr(lo, 1, length(lo) - 3) == substr(hi, 1, length(hi) - 3))
            return substr(lo, 1, length(lo) - 3)
        if (is_int(lo) && is_int(hi)) {
            if (lo == 0 && hi == 0) return "0.0"
            if (lo == 0 && hi == 1072693248) return "1.0"
            return sprintf("0x%08x%08x", hi, lo)
        }
        return "?"
    }
    function flt(w) {
        if (is_int(w)) return w == 0 ? "0.0f" : w == 1065353216 ? "1.0f" : sprintf("0x%08x", w)
        return w
    }
    function call(name,    kind, args, a, b, result) {
        if (name in alias) name = alias[name]
        if (!(name in kinds)) fail("calls " name)
        kind = kinds[name]
        if (kind ~ /^i/) args = reg["r0"]
        else if (kind ~ /^ff/) args = flt(reg["r0"]) " " flt(reg["r1"])
        else if (kind ~ /^f/) args = flt(reg["r0"])
        else if (kind ~ /^dd/) {
            a = dbl(reg["r0"], reg["r1"]); b = dbl(reg["r2"], reg["r3"])
            args = (name == "__aeabi_dadd" || name == "__aeabi_dmul") && b < a ? b " " a : a " " b
        } else args = dbl(reg["r0"], reg["r1"])
        result = "v" (++calls)
        print name " " args " -> " result
        reg["r1"] = reg["r2"] = reg["r3"] = reg["ip"] = reg["r12"] = reg["lr"] = "?"
        if (kind ~ /d$/) { reg["r0"] = result ".lo"; reg["r1"] = result ".hi" }
        else reg["r0"] = result
    }
    function holds(cond,    a, b) {
        a = flag_a; b = flag_b
        if (cond == "eq") return a == b
        if (cond == "ne") return a != b
        if (cond == "hi") return a > b
        if (cond == "ls") return a <= b
        if (cond == "cs" || cond == "hs") return a >= b
        if (cond == "cc" || cond == "lo") return a < b
        if (a >= 2147483648) a -= 4294967296
        if (b >= 2147483648) b -= 4294967296
        if (cond == "gt") return a > b
        if (cond == "le") return a <= b
        if (cond == "ge") return a >= b
        if (cond == "lt") return a < b
        fail("unknown condition " cond)
    }
    BEGIN {
        # Operand kinds of the helpers: i(nteger), f(loat), d(ouble), result last.
        split("__aeabi_ui2f:if __aeabi_i2f:if __aeabi_ui2d:id __aeabi_i2d:id __aeabi_f2d:fd __aeabi_d2f:df " \
              "__aeabi_fadd:fff __aeabi_fsub:fff __aeabi_fmul:fff __aeabi_fdiv:fff " \
              "__aeabi_dadd:ddd __aeabi_dsub:ddd __aeabi_dmul:ddd __aeabi_ddiv:ddd", list, " ")
        for (i in list) { split(list[i], kv, ":"); kinds[kv[1]] = kv[2] }
        split("__floatunsisf:__aeabi_ui2f __floatsisf:__aeabi_i2f __floatunsidf:__aeabi_ui2d " \
              "__floatsidf:__aeabi_i2d __extendsfdf2:__aeabi_f2d __truncdfsf2:__aeabi_d2f " \
              "__addsf3:__aeabi_fadd __subsf3:__aeabi_fsub __mulsf3:__aeabi_fmul __divsf3:__aeabi_fdiv " \
              "__adddf3:__aeabi_dadd __subdf3:__aeabi_dsub __muldf3:__aeabi_dmul __divdf3:__aeabi_ddiv", list, " ")
        for (i in list) { split(list[i], kv, ":"); alias[kv[1]] = kv[2] }
    }
    /^[0-9a-f]+ <.*>:$/ { inside = ($2 == fn); next }
    inside && /^ +[0-9a-f]+:\t/ {
        split($0, f, "\t")
        a = f[1]; gsub(/[ :]/, "", a)
        n++; addr[n] = a; at[hex(a)] = n; op[n] = f[2]; args[n] = f[3]; note[n] = f[4]
        if (f[2] == ".word") word[hex(a)] = hex(f[3])
    }
    END {
        if (n == 0) { print "error: no function " fn; exit 1 }
        pc = 1
        for (steps = 0; steps < 100000; steps++) {
            o = op[pc]; s = args[pc]; gsub(/ /, "", s); split(s, x, ",")
            next_pc = pc + 1
            if (o == "bx" && s == "lr" || o ~ /^(pop|ldm)/ && s ~ /pc/) {
                exit 0
            } else if (o ~ /^(push|stmdb|pop|ldm)/ || o == "nop") {
            } else if (o == "mov") {
                reg[x[1]] = value(x[2])
            } else if (o == "mvn") {
                v = value(x[2]); reg[x[1]] = is_int(v) ? 4294967295 - v : "?"
            } else if (o == "add" || o == "sub") {
                v = value(x[2]); w = value(x[3])
                reg[x[1]] = is_int(v) && is_int(w) ? u32(o == "add" ? v + w : v - w) : "?"
            } else if (o == "ldr" && x[2] == "[pc") {
                split(note[pc], lit, " ")
                if (!(hex(lit[2]) in word)) fail("cannot find the literal")
                reg[x[1]] = word[hex(lit[2])]
            } else if (o == "cmp") {
                flag_a = value(x[1]); flag_b = value(x[2])
                if (!is_int(flag_a) || !is_int(flag_b)) fail("compares what it computed")
            } else if (o == "bl") {
                split(args[pc], t, " "); gsub(/[<>]/, "", t[2]); call(t[2])
            } else if (o ~ /^b(eq|ne|hi|ls|cs|hs|cc|lo|gt|le|ge|lt)?$/) {
                cond = substr(o, 2)
                if (cond == "" || holds(cond)) {
                    split(args[pc], t, " ")
                    if (!(hex(t[1]) in at)) fail("branches out of the function")
                    next_pc = at[hex(t[1])]
                }
            } else {
                fail("cannot follow " o " " args[pc])
            }
            pc = next_pc
            if (!(pc in op)) fail("runs off the end")
        }
        fail("runs for ever")
    }'
}

# The calls of a right pass, numbered as trace_pass numbers results.
expected_trace() {
    awk 'BEGIN {
        sum = "0.0"
        for (i = 1; i <= 100; i++) {
            f = "v" (++n); print "__aeabi_ui2f " i " -> " f
            d = "v" (++n); print "__aeabi_f2d " f " -> " d
            q = "v" (++n); print "__aeabi_ddiv 1.0 " d " -> " q
            s = "v" (++n); print "__aeabi_dadd " (q < sum ? q " " sum : sum " " q) " -> " s
            sum = s
        }
    }'
}

# check IMAGE FUNCTION: says where the pass differs and fails if it is wrong.
check() {
    local trace
    trace=$(trace_pass "$1" "$2")
    [ "$trace" = "$(expected_trace)" ] && return 0
    awk -v fn="$2" 'NR == FNR { want[FNR] = $0; next }
        $0 != want[FNR] { printf "%s, call %d: want \"%s\", got \"%s\"\n", fn, FNR, want[FNR], $0; found = 1; exit }
        END { if (!found) printf "%s stops after %d calls\n", fn, NR - length(want) }' \
        <(expected_trace) <(echo "$trace")
    return 1
}

if [ "${1:-}" = --probes ]; then
    probes=$2
    shift 2
    for probe in "$@"; do
        if why=$(check "$probes" "$probe"); then
            fail "the check accepts the wrong pass $probe"
        else
            echo "rejected $why"
        fi
    done
fi

check "$image" "$function" || fail "$function is not the benchmark's pass"
finish "pass checks" "$function: 100 terms, each ui2f, f2d, 1.0 ddiv, dadd into the sum"
