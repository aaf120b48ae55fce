#!/usr/bin/env python3
"""Fails when an include in src/ runs upward, when two files include each other, or when a
Qt-free layer includes Qt. Usage: check_layers.py SRC_DIR"""
import pathlib
import re
import sys

# What each folder of src/ may include, itself included: the layers run downward.
ALLOWED = {
    "text": {"text"},
    "net": {"net"},
    "snmp": {"snmp", "net"},
    "komumikacna": {"komumikacna", "snmp", "net", "text"},
    "sim": {"sim", "komumikacna", "snmp", "net", "text"},
    "collect": {"collect", "komumikacna", "snmp", "net", "text"},
    "versioninfo": {"versioninfo"},
    "hlavna": {"hlavna", "versioninfo", "komumikacna", "snmp", "net", "text"},
}
QT_FREE = {"text", "net", "snmp", "komumikacna", "sim", "collect"}
PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<(Q[A-Za-z]+(?:/\w+)?)>", re.M)


def main(src: pathlib.Path) -> int:
    problems = []
    edges = set()
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp"}:
            continue
        relative = path.relative_to(src).as_posix()
        layer = relative.split("/")[0]
        if layer not in ALLOWED:
            continue
        text = path.read_text(encoding="utf-8")
        for included in PROJECT_INCLUDE.findall(text):
            target = included.split("/")[0]
            if "/" in included and target in ALLOWED and target not in ALLOWED[layer]:
                problems.append(f"{relative}: includes {included}, a layer above or beside {layer}")
            edges.add((relative, included))
        if layer in QT_FREE:
            for qt in SYSTEM_INCLUDE.findall(text):
                problems.append(f"{relative}: includes <{qt}> in a layer without Qt")
    for a, b in sorted(edges):
        if a < b and (b, a) in edges:
            problems.append(f"{a} and {b} include each other")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
