"""Compiles every MIB module in the given folders with pysmi, a parser independent of net-snmp's.

Usage: pysmi_compile.py OUT_DIR FOLDER...

Prints "module NAME STATUS" for each module, "node MODULE::name OID" for every node it defines
and "convention MODULE::Name hint=HINT values=NAME(N),..." for every textual convention; exits 1
when a module did not compile. pysmi normally skips the SMI's base modules as ones the
implementation supplies; here they are compiled like any other, so that ours are checked too.
"""
import json
import os
import re
import sys

from pysmi.codegen.jsondoc import JsonCodeGen
from pysmi.compiler import MibCompiler
from pysmi.parser.smi import parserFactory
from pysmi.reader.localfile import FileReader
from pysmi.writer.localfile import FileWriter


class EveryModuleJson(JsonCodeGen):
    baseMibs = ()


def module_names(folder):
    header = re.compile(r"^\s*([A-Za-z][A-Za-z0-9-]*)\s+DEFINITIONS\s*::=", re.MULTILINE)
    names = []
    for file in sorted(os.listdir(folder)):
        with open(os.path.join(folder, file), encoding="utf-8", errors="replace") as text:
            found = header.search(text.read())
        if found:
            names.append(found.group(1))
    return names


def print_symbol(module, symbol):
    # pysmi writes a hyphen of a name as an underscore, which no SMI name holds.
    name = module + "::" + symbol["name"].replace("_", "-")
    if "oid" in symbol:
        print("node", name, symbol["oid"])
    elif symbol.get("class") == "textualconvention":
        enumeration = symbol["type"].get("constraints", {}).get("enumeration", {})
        values = ",".join(f"{label}({number})" for label, number in enumeration.items())
        print("convention", name, f"hint={symbol.get('displayhint', '')}", f"values={values}")


def main():
    out_dir, folders = sys.argv[1], sys.argv[2:]
    compiler = MibCompiler(parserFactory()(), EveryModuleJson(),
                           FileWriter(out_dir).setOptions(suffix=".json"))
    compiler.addSources(*[FileReader(folder, recursive=False) for folder in folders])
    names = [name for folder in folders for name in module_names(folder)]
    results = compiler.compile(*names, rebuild=True, genTexts=True, ignoreErrors=True)
    failed = False
    for name in names:
        status = results.get(name)
        print("module", name, status, getattr(status, "error", "") or "")
        failed = failed or status != "compiled"
    for name in names:
        path = os.path.join(out_dir, name + ".json")
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as text:
            for symbol in json.load(text).values():
                if isinstance(symbol, dict) and "name" in symbol:
                    print_symbol(name, symbol)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
