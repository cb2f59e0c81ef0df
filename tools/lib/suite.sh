# shellcheck shell=bash
# Sourced by the commands that build or run the suite: its presets, as
# CMakePresets.json names them, and each test's time limit. Run from the top
# of the tree.

# presets: the configure presets, in the order CMakePresets.json gives them.
presets() {
    cmake --list-presets | sed -n 's/^  "\([^"]*\)".*/\1/p'
}

# time_limits PRESET: "TEST SECONDS" for each test of PRESET's build.
time_limits() {
    ctest --test-dir "build/$1" --show-only=json-v1 | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    limits = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
    # ctest gives a test that sets none its default, 1500 s.
    print(test["name"], int(limits[0] if limits else 1500))'
}
