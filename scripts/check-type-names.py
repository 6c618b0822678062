#!/usr/bin/env python3
"""Fails when two files define a class of one name in one named namespace: the linker keeps one copy of
each inline member and template instance, so code compiled against one layout runs on the other's
objects (a vector of one type walked with the other's size)."""
import collections
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else '.'
OPEN = re.compile(r'(?:inline )?namespace ([\w:]*) ?\{')
CLOSE = re.compile(r'\}\s*// namespace')
TYPE = re.compile(r'(?:struct|class|union) (?:alignas\(\w+\) )?(\w+)(?: final)?\s*(?::(?!:)[^;{]*)?\{')
found = collections.defaultdict(set)
for area in ('game', 'platform', 'src', 'port', 'launcher', 'tools', 'tests'):
    for folder, _, files in os.walk(os.path.join(root, area)):
        for name in files:
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(folder, name)
            namespaces = []
            with open(path, errors='replace') as f:
                for line in f:
                    m = OPEN.match(line)
                    if m:
                        namespaces.append(m.group(1))
                        continue
                    if CLOSE.match(line):
                        if namespaces:
                            namespaces.pop()
                        continue
                    m = TYPE.match(line)
                    if m and namespaces and all(namespaces):
                        found[('::'.join(namespaces), m.group(1))].add(os.path.relpath(path, root))
clashes = 0
for (namespace, name), paths in sorted(found.items()):
    if len(paths) > 1:
        clashes += 1
        print(f'{namespace}::{name} is defined in {len(paths)} files: {", ".join(sorted(paths))}')
sys.exit(1 if clashes else 0)
