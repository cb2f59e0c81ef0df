#!/usr/bin/env python3
"""Checks that the code of a 32-bit little-endian ARM ELF file (an executable
or an object) can run on an ARMv4T core, an ARM9TDMI, under any ARM Linux
kernel. Prints one line per finding, "FUNCTION ADDRESS: what", and exits
with status 1 when there is one.

- Every word of ARM code decodes to an ARMv4T instruction: data processing,
  the multiplies and long multiplies, word, byte, halfword and signed loads
  and stores, ldm/stm, swp, b/bl/bx, swi, mrs/msr, and the coprocessor forms
  of ARMv4 on the system and debug coprocessors (15, 14). Anything else is a
  finding: later instructions, undefined words, VFP and NEON. The code of
  musl's ARMv6 and ARMv7 atomics, which it calls only on such cores, is
  excepted.
- There is no Thumb code: no $t mapping symbol, no function at an odd
  address. Thumb code built for ARMv5T and later returns with pop {pc},
  which does not switch back to ARM state on an ARMv4T core; an ARM-state
  image needs none.
- Every swi is made alike for old-ABI and EABI kernels: its immediate is
  0x900000|n, and r7 holds n on every path to it within its function. The
  exceptions are the C library's start-up probe of which the kernel reads,
  and its run-time path (__syscall_dyn and __syscall_cp_asm), which picks
  the form of a call whose number is only known at run time: svc 0 where the
  kernel reads r7, the old ABI's indirect call, with 113 in r7, where it
  reads the immediate. An indirect call with anything else in r7 is an EABI
  call that a kernel with OABI_COMPAT would take for the indirect call, the
  first argument for the number.
- Every call made by number is one whose arguments the old ABI lays out as
  EABI does (SAME_LAYOUT, from arm_calls.def). The others (64-bit values in register pairs;
  struct stat64, epoll_event, flock64; sendmsg, ipc, semop...) would reach
  an old-ABI kernel in the wrong layout.

Code is found through the ARM mapping symbols ($a, $d, $t), which the
linker keeps in an unstripped image.
"""
import struct
import sys

import arm_calls

GATED = {"__a_barrier_v6", "__a_barrier_v7", "__a_cas_v6", "__a_cas_v7"}
OABI_BASE = 0x900000
RUN_TIME_PATH = {"__syscall_dyn", "__syscall_cp_asm"}
OABI_INDIRECT = 113
# The calls an image may make, by ARM number: the old ABI passes their
# arguments exactly as EABI does, as each one's LAYOUT in arm_calls.def says.
SAME_LAYOUT = {c["NUMBER"]: f"{c['NAME']}: {c['LAYOUT']}" for c in arm_calls.CALLS if c["LAYOUT"]}
# getpid in r7, sched_yield in the immediate: the two answers differ.
ABI_PROBE = ("__set_thread_area", 20, OABI_BASE | 158)

SHF_EXECINSTR = 0x4
SHT_SYMTAB = 2
STT_FUNC = 2


def v4t_class(w):
    """The ARMv4T class of the ARM-state word w, or None when it is none."""
    if w >> 28 == 0xF:
        return None  # the unconditional space: ARMv5 and later
    op = w >> 25 & 7
    bit4, bit7 = w >> 4 & 1, w >> 7 & 1
    opcode, s = w >> 21 & 0xF, w >> 20 & 1
    if op == 0 and bit4 and bit7:
        if w >> 5 & 3 == 0:
            if w >> 24 & 0xF == 0 and w >> 21 & 7 in (0, 1, 4, 5, 6, 7):
                return "multiply"  # mul, mla, umull, umlal, smull, smlal
            if w & 0x0FB00FF0 == 0x01000090:
                return "swap"
            return None  # umaal, mls, ldrex, strex
        p, wb, load = w >> 24 & 1, w >> 21 & 1, w >> 20 & 1
        if p == 0 and wb == 1:
            return None  # ldrht and friends
        if w >> 22 & 1 == 0 and w >> 8 & 0xF != 0:
            return None
        if load or w >> 5 & 3 == 1:
            return "halfword and signed load/store"
        return None  # ldrd, strd
    if op in (0, 1) and opcode >> 2 == 0b10 and not s:
        mask = w >> 16 & 0xF
        if op == 1:
            return "msr" if opcode & 1 and mask else None  # else movw, movt, hints
        if w & 0x0FBF0FFF == 0x010F0000:
            return "mrs"
        if w & 0x0FB0FFF0 == 0x0120F000 and mask:
            return "msr"
        if w & 0x0FFFFFF0 == 0x012FFF10:
            return "bx"
        return None  # blx, clz, bkpt, the saturating adds, the DSP multiplies
    if op in (0, 1):
        return "data processing"
    if op == 2 or (op == 3 and not bit4):
        return "word and byte load/store"
    if op == 3:
        return None  # media instructions, undefined
    if op == 4:
        return "load/store multiple"
    if op == 5:
        return "branch"
    coprocessor = w >> 8 & 0xF
    if op == 6:
        if w >> 21 & 0xF == 0b0010 or w >> 21 & 0xF == 0:
            return None  # mcrr, mrrc
        return "coprocessor load/store" if coprocessor in (14, 15) else None
    if w >> 24 & 1:
        return "swi"
    return "coprocessor" if coprocessor in (14, 15) else None


def rotated_immediate(w):
    rotate = (w >> 8 & 0xF) * 2
    value = w & 0xFF
    return (value >> rotate | value << (32 - rotate)) & 0xFFFFFFFF


class Image:
    def __init__(self, path):
        data = open(path, "rb").read()
        if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
            raise ValueError(f"{path}: not a 32-bit little-endian ELF file")
        (shoff,) = struct.unpack_from("<I", data, 0x20)
        shentsize, shnum = struct.unpack_from("<HH", data, 0x2E)
        sections = [struct.unpack_from("<IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
        self.data = data
        self.sections = sections
        self.symbols = []  # (section index, value, name, type)
        for sh in sections:
            if sh[1] != SHT_SYMTAB:
                continue
            strtab = sections[sh[6]]
            for offset in range(sh[4], sh[4] + sh[5], 16):
                name, value, _, info, _, shndx = struct.unpack_from("<IIIBBH", data, offset)
                start = strtab[4] + name
                text = data[start:data.index(b"\0", start)].decode()
                self.symbols.append((shndx, value, text, info & 0xF))

    def word(self, section, address):
        sh = self.sections[section]
        return struct.unpack_from("<I", self.data, sh[4] + address - sh[3])[0]

    def code_sections(self):
        for index, sh in enumerate(self.sections):
            if sh[2] & SHF_EXECINSTR and sh[5]:
                yield index, sh[3], sh[3] + sh[5]


def findings(image):
    found = []
    for section, start, end in image.code_sections():
        symbols = sorted(s for s in image.symbols if s[0] == section)
        mapping = [(v, n[:2]) for _, v, n, _ in symbols if n[:2] in ("$a", "$d", "$t") and n[2:3] in ("", ".")]
        functions = sorted({(v & ~1, n) for _, v, n, t in symbols if t == STT_FUNC})
        for _, value, name, kind in symbols:
            if kind == STT_FUNC and value & 1:
                found.append((name, value & ~1, "a Thumb function"))

        # ARM code: the words from an $a mapping symbol to the next one.
        arm = set()
        for i, (value, kind) in enumerate(mapping or [(start, "$a")]):
            stop = mapping[i + 1][0] if i + 1 < len(mapping) else end
            if kind == "$t" and stop > value:
                found.append((owner(functions, value), value, "Thumb code"))
            if kind == "$a":
                arm.update(range(value, stop & ~3, 4))

        bounds = [(functions[i][0], functions[i + 1][0] if i + 1 < len(functions) else end, functions[i][1])
                  for i in range(len(functions))]
        if not functions or functions[0][0] > start:
            bounds.insert(0, (start, functions[0][0] if functions else end, "?"))
        for first, stop, function in bounds:
            code = sorted(a for a in arm if first <= a < stop)
            if not code or function in GATED:
                continue
            r7 = r7_before(image, section, set(code), code[0])
            for address in code:
                w = image.word(section, address)
                cls = v4t_class(w)
                if cls is None:
                    found.append((function, address, f"{w:08x} is no ARMv4T instruction"))
                elif cls == "swi":
                    problem = swi_problem(w, r7.get(address, UNKNOWN), function)
                    if problem:
                        found.append((function, address, problem))
    return found


def owner(functions, address):
    return max(((v, n) for v, n in functions if v <= address), default=(0, "?"))[1]


def writes_r7(w):
    """Whether the ARMv4T instruction w may change r7."""
    cls = v4t_class(w)
    rd, rn = w >> 12 & 0xF, w >> 16 & 0xF
    if cls == "data processing":
        return rd == 7 and w >> 21 & 0xC != 0x8  # tst, teq, cmp and cmn write no register
    if cls in ("word and byte load/store", "halfword and signed load/store"):
        return (w >> 20 & 1 and rd == 7) or (rn == 7 and (w >> 21 & 1 or not w >> 24 & 1))
    if cls == "load/store multiple":
        return bool(w >> 20 & 1 and w & 0x80) or (rn == 7 and w >> 21 & 1)
    if cls == "multiply":
        return rn == 7 or (w >> 23 & 1 and rd == 7)
    if cls in ("swap", "mrs", "coprocessor"):
        return rd == 7
    return False


UNKNOWN = "unknown"


def r7_after(w, r7, literal):
    """r7 after the ARMv4T instruction w, given r7 before it: a constant, or
    UNKNOWN. literal(offset) reads a literal relative to w's address."""
    if not writes_r7(w):
        return r7
    op, opcode, rn = w >> 25 & 7, w >> 21 & 0xF, w >> 16 & 0xF
    value = UNKNOWN
    if op == 1 and opcode == 0xD:
        value = rotated_immediate(w)
    elif op == 1 and opcode == 0xF:
        value = ~rotated_immediate(w) & 0xFFFFFFFF
    elif op == 1 and rn == 7 and opcode in (0x4, 0x2, 0xC) and r7 != UNKNOWN:  # add, sub, orr
        operand = rotated_immediate(w)
        value = {0x4: r7 + operand, 0x2: r7 - operand, 0xC: r7 | operand}[opcode] & 0xFFFFFFFF
    elif op == 2 and w >> 20 & 1 and rn == 15 and not w >> 22 & 1 and w >> 24 & 1:
        offset = w & 0xFFF
        value = literal(8 + (offset if w >> 23 & 1 else -offset))
    if w >> 28 != 0xE and value != r7:
        return UNKNOWN  # written on one path only
    return value


MOV_LR_PC = 0xE1A0E00F


def successors(w, address, previous):
    """Where control goes after the ARMv4T instruction w within its function;
    a return, a tail call or a computed jump goes nowhere known. After
    mov lr, pc (previous), a bx or a load of pc is a call, which returns."""
    always = w >> 28 == 0xE
    cls = v4t_class(w)
    following = [address + 4] if not always or previous == MOV_LR_PC else []
    if cls == "branch":
        target = address + 8 + ((w & 0xFFFFFF) ^ 0x800000) * 4 - 0x2000000
        return [address + 4] if w >> 24 & 1 else [target] + following  # bl returns
    if cls == "bx":
        return following
    writes_pc = (cls == "data processing" and w >> 12 & 0xF == 15 and w >> 21 & 0xC != 0x8) or \
        (cls == "word and byte load/store" and w >> 20 & 1 and w >> 12 & 0xF == 15) or \
        (cls == "load/store multiple" and w >> 20 & 1 and w & 0x8000)
    return following if writes_pc else [address + 4]


def r7_before(image, section, code, start):
    """r7 before each instruction of a function, from its first instruction
    on, over every path: a constant where all paths that reach it agree."""
    state = {start: UNKNOWN}
    work = [start]
    while work:
        address = work.pop()
        w = image.word(section, address)
        r7 = r7_after(w, state[address], lambda offset: image.word(section, address + offset))
        previous = image.word(section, address - 4) if address - 4 in code else None
        for following in successors(w, address, previous):
            if following not in code:
                continue
            if following not in state:
                state[following] = r7
            elif state[following] != r7 and state[following] != UNKNOWN:
                state[following] = UNKNOWN
            else:
                continue
            work.append(following)
    return state


def swi_problem(w, r7, function):
    immediate = w & 0xFFFFFF
    if function in RUN_TIME_PATH and immediate == 0:
        return None
    if function in RUN_TIME_PATH and immediate == OABI_BASE | OABI_INDIRECT:
        if r7 == OABI_INDIRECT:
            return None
        return f"swi {immediate:#x}, the indirect call, with r7 = {r7} on some path: an EABI call there " \
               "is the indirect call to a kernel with OABI_COMPAT"
    if immediate & 0xF00000 != OABI_BASE:
        return f"swi {immediate:#x}: an old-ABI kernel reads the call's number from the immediate, 0x900000|n"
    if immediate ^ OABI_BASE not in SAME_LAYOUT:
        return f"swi {immediate:#x}: call {immediate ^ OABI_BASE} is not one whose arguments both ABIs lay out alike"
    # The run-time path's direct calls keep r7 = n, which equals the
    # immediate only on the branch that compared n with it: r7 cannot be
    # followed there.
    if function in RUN_TIME_PATH or (function, r7, immediate) == ABI_PROBE:
        return None
    if r7 == UNKNOWN:
        return f"swi {immediate:#x} with r7 set at run time: an EABI kernel reads the number from r7"
    if r7 != immediate ^ OABI_BASE:
        return f"swi {immediate:#x} with r7 = {r7}: EABI and old-ABI kernels would make different calls"
    return None


def main():
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} ELF_FILE", file=sys.stderr)
        return 2
    found = findings(Image(sys.argv[1]))
    for function, address, what in found:
        print(f"{function} {address:#x}: {what}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
