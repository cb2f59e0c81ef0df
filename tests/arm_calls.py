#!/usr/bin/env python3
"""The ARM calls of arm_calls.def, for the scripts: CALLS, one dict per call
with its columns by name (NUMBER an int), in the file's order, and NUMBERS,
its other numbers by name. Run as a script, prints the COLUMNs named, one
call a line, tab-separated, or with --numbers the other numbers, "NAME
NUMBER" a line:
    arm_calls.py COLUMN...
    arm_calls.py --numbers
"""
import os
import re
import sys

COLUMNS = ("NAME", "NUMBER", "RUN", "SINCE", "LAYOUT", "LINUX_6", "LINUX_2_6")
_STRINGS = r'((?:"(?:[^"\\]|\\.)*"\s*)+)'
_NUMBER = r"(0x[0-9a-fA-F]+|\d+)"
_CALL = re.compile(r"^ARM_CALL\(\s*(\w+),\s*" + _NUMBER + r",\s*" + r",\s*".join([_STRINGS] * 3) +
                   r",\s*(\w+),\s*(\w+)\)", re.M)
_OTHER = re.compile(r"^ARM_NUMBER\((\w+), " + _NUMBER + r"\)$", re.M)


def _text(strings):
    """The C string literals, concatenated as the compiler does."""
    return "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', strings)).replace('\\"', '"').replace("\\\\", "\\")


def _read():
    text = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "arm_calls.def")).read()
    numbers = {name: int(number, 0) for name, number in _OTHER.findall(text)}
    if len(numbers) != text.count("\nARM_NUMBER("):
        raise ValueError("arm_calls.def: a line ARM_NUMBER(...) that does not read as one")
    calls = []
    for match in _CALL.finditer(text):
        name, number, run, since, layout, linux_6, linux_2_6 = match.groups()
        calls.append(dict(NAME=name, NUMBER=int(number, 0), RUN=_text(run), SINCE=_text(since),
                          LAYOUT=_text(layout), LINUX_6=linux_6, LINUX_2_6=linux_2_6))
    if len(calls) != text.count("\nARM_CALL("):
        raise ValueError("arm_calls.def: a line ARM_CALL(...) that does not read as one")
    return calls, numbers


CALLS, NUMBERS = _read()


def main():
    if sys.argv[1:] == ["--numbers"]:
        for name, number in NUMBERS.items():
            print(name, number)
        return 0
    if not sys.argv[1:] or any(c not in COLUMNS for c in sys.argv[1:]):
        print(f"usage: {sys.argv[0]} COLUMN... ({' '.join(COLUMNS)}) | --numbers", file=sys.stderr)
        return 2
    for call in CALLS:
        print("\t".join(hex(call[c]) if c == "NUMBER" and call[c] >= 0xF0000 else str(call[c]) for c in sys.argv[1:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
