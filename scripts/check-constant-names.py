#!/usr/bin/env python3
"""Fails when two headers define an inline constant of one name in one namespace with different
types or values: the linker keeps one definition of an inline variable, so a translation unit
that takes the other's address would read the wrong value."""
import collections
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else '.'
NAMESPACE = re.compile(r'namespace ([\w:]+) \{')
CONSTANT = re.compile(r'\s*inline constexpr ([\w:<>]+) (k\w+) = ([^;]+);')
found = collections.defaultdict(set)
for area in ('game', 'platform', 'src', 'port', 'launcher', 'tools'):
    for folder, _, files in os.walk(os.path.join(root, area)):
        for name in files:
            if not name.endswith('.h'):
                continue
            path = os.path.join(folder, name)
            namespace = None
            with open(path, errors='replace') as f:
                for line in f:
                    m = NAMESPACE.match(line)
                    if m and namespace is None:
                        namespace = m.group(1)
                    m = CONSTANT.match(line)
                    if m and namespace:
                        found[(namespace, m.group(2))].add((m.group(1), m.group(3).strip(), os.path.relpath(path, root)))
clashes = 0
for (namespace, name), definitions in sorted(found.items()):
    if len({(t, v) for t, v, _ in definitions}) > 1:
        clashes += 1
        print(f'{namespace}::{name} has {len(definitions)} different definitions:')
        for t, v, p in sorted(definitions, key=lambda d: d[2]):
            print(f'  {p}: {t} = {v}')
sys.exit(1 if clashes else 0)
