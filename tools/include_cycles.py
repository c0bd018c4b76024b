#!/usr/bin/env python3
# The include graph of one folder, each header and its source one module, from their
# `#include "FOLDER/..."` lines: every arrow, then every cycle (a strongly connected set of more
# than one module). Exits 1 when there is a cycle, 2 when the folder cannot be read.
#   tools/include_cycles.py FOLDER [ROOT]    (ROOT: the tree's top, the working folder by default)
import os
import re
import sys

if len(sys.argv) not in (2, 3):
    sys.exit("usage: include_cycles.py FOLDER [ROOT]")
folder = sys.argv[1].strip("/")
root = sys.argv[2] if len(sys.argv) == 3 else "."
include = re.compile(r'\s*#\s*include\s+"' + re.escape(folder) + r'/([^"/]+)\.(?:h|cpp)"')
arrows = {}
try:
    names = sorted(os.listdir(os.path.join(root, folder)))
except OSError as e:
    print(f"include_cycles.py: {e}", file=sys.stderr)
    sys.exit(2)
for name in names:
    module, ext = os.path.splitext(name)
    if ext not in (".h", ".cpp"):
        continue
    arrows.setdefault(module, set())
    with open(os.path.join(root, folder, name), encoding="utf-8") as f:
        for line in f:
            m = include.match(line)
            if m and m.group(1) != module:
                arrows[module].add(m.group(1))

# Tarjan's strongly connected components, without recursion.
index, low, on_stack, stack, cycles = {}, {}, set(), [], []
for top in sorted(arrows):
    if top in index:
        continue
    work = [(top, iter(sorted(arrows.get(top, ()))))]
    index[top] = low[top] = len(index)
    stack.append(top)
    on_stack.add(top)
    while work:
        v, rest = work[-1]
        w = next(rest, None)
        if w is not None:
            if w not in index:
                index[w] = low[w] = len(index)
                stack.append(w)
                on_stack.add(w)
                work.append((w, iter(sorted(arrows.get(w, ())))))
            elif w in on_stack:
                low[v] = min(low[v], index[w])
            continue
        work.pop()
        if work:
            low[work[-1][0]] = min(low[work[-1][0]], low[v])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                cycles.append(sorted(component))

for module in sorted(arrows):
    if arrows[module]:
        print(f"{module} -> {', '.join(sorted(arrows[module]))}")
print(f"{len(arrows)} modules, {sum(len(a) for a in arrows.values())} arrows, {len(cycles)} cycles")
for c in sorted(cycles):
    print("cycle: " + " <-> ".join(c))
sys.exit(1 if cycles else 0)
