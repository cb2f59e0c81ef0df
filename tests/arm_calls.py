#!/usr/bin/env python3
"""The ARM calls of arm_calls.def, for the scripts: CALLS, one dict per call
with its columns by name (NUMBER an int), in the file's order. Run as a
script, prints the COLUMNs named, one call a line, tab-separated:
    arm_calls.py COLUMN...
"""
import os
import re
import sys

COLUMNS = ("NAME", "NUMBER", "RUN", "SINCE", "LAYOUT", "LINUX_6", "LINUX_2_6")
_STRINGS = r'((?:"(?:[^"\\]|\\.)*"\s*)+)'
_CALL = re.compile(r"^ARM_CALL\(\s*(\w+),\s*(0x[0-9a-fA-F]+|\d+),\s*" + r",\s*".join([_STRINGS] * 3) +
                   r",\s*(\w+),\s*(\w+)\)", re.M)


def _text(strings):
    """The C string literals, concatenated as the compiler does."""
    return "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', strings)).replace('\\"', '"').replace("\\\\", "\\")


def _read():
    text = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "arm_calls.def")).read()
    calls = []
    for match in _CALL.finditer(text):
        name, number, run, since, layout, linux_6, linux_2_6 = match.groups()
        calls.append(dict(NAME=name, NUMBER=int(number, 0), RUN=_text(run), SINCE=_text(since),
                          LAYOUT=_text(layout), LINUX_6=linux_6, LINUX_2_6=linux_2_6))
    if len(calls) != text.count("\nARM_CALL("):
        raise ValueError("arm_calls.def: a line ARM_CALL(...) that does not read as one")
    return calls


CALLS = _read()


def main():
    if not sys.argv[1:] or any(c not in COLUMNS for c in sys.argv[1:]):
        print(f"usage: {sys.argv[0]} COLUMN... ({' '.join(COLUMNS)})", file=sys.stderr)
        return 2
    for call in CALLS:
        print("\t".join(hex(call[c]) if c == "NUMBER" and call[c] >= 0xF0000 else str(call[c]) for c in sys.argv[1:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
