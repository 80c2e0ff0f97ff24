#!/usr/bin/env python3
"""Checks krasio.dll's export table against the headers and the .def file.

  check_exports.py DLL krasio_c.h krasio.h krasio.def [PENDING_NAME ...]

Every function krasio_c.h declares must be exported under its plain name and
listed in the .def file; every public member of TKrAsio in krasio.h must be
exported (as its C++ symbol); nothing else may be. PENDING names are declared
but not yet part of the library: they must be neither listed nor exported.
"""
import re
import subprocess
import sys


def c_functions(header):
    text = open(header, encoding="utf-8").read()
    return set(re.findall(r"KRASIO_C_API\s[^;]*?__cdecl\s+(krasio_\w+)\s*\(", text))


def class_members(header):
    text = open(header, encoding="utf-8").read()
    body = re.search(r"class\s+KRASIO_API\s+TKrAsio\s*\{(.*?)\n\s*private:", text, re.S).group(1)
    body = re.sub(r"/\*.*?\*/", "", body, flags=re.S)
    return set(re.findall(r"(~?[A-Za-z_]\w*)\s*\(", body))


def def_exports(path):
    names, in_exports = [], False
    for line in open(path, encoding="utf-8"):
        line = line.split(";", 1)[0].strip()
        if not line:
            continue
        if line.upper() == "EXPORTS":
            in_exports = True
        elif in_exports:
            names.append(line.split()[0])
    return names


def dll_exports(dll):
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", dll], check=True, capture_output=True,
                          text=True).stdout
    table = dump.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    return re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", table, re.M)


def demangle(names):
    out = subprocess.run(["x86_64-w64-mingw32-c++filt"], input="\n".join(names), check=True,
                         capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


def main():
    dll, c_header, class_header, def_file = sys.argv[1:5]
    pending = set(sys.argv[5:])
    declared = c_functions(c_header)
    expected_c = declared - pending
    members = class_members(class_header)
    listed = def_exports(def_file)
    exported = dll_exports(dll)
    failures = []

    if not declared or not members:
        failures.append("could not read the declarations (krasio_c.h: %d, krasio.h: %d)" % (len(declared), len(members)))
    if len(listed) != len(set(listed)):
        failures.append("the .def file lists a name twice")
    if set(listed) != expected_c:
        failures.append(".def file differs from the header: missing %s, not declared %s"
                        % (sorted(expected_c - set(listed)), sorted(set(listed) - expected_c)))
    for name in sorted(expected_c - set(exported)):
        failures.append("declared but not exported: " + name)
    for name in sorted(pending & set(exported)):
        failures.append("exported before it is part of the library: " + name)

    mangled = [n for n in exported if n not in expected_c]
    readable = demangle(mangled)
    found_members = set()
    for name in mangled:
        m = re.match(r"TKrAsio::(~?\w+)\(", readable[name])
        if m and m.group(1) in members:
            found_members.add(m.group(1))
        else:
            failures.append("exported but not documented: %s (%s)" % (name, readable[name]))
    for member in sorted(members - found_members):
        failures.append("class member not exported: TKrAsio::" + member)

    print("%d C functions exported by name, %d class symbols for %d members, %d pending"
          % (len(expected_c & set(exported)), len(mangled), len(found_members), len(pending)))
    for f in failures:
        print("FAIL: " + f)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
