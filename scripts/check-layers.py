#!/usr/bin/env python3
"""Draws the tree's plan from its includes and fails where it is broken.

Across the tree: the libraries' include graph has no circles, so every
library sits on a floor above the ones it includes. Inside the window's
application (direzezoz/): state, then services, then views, then the
composition in app/; nothing includes a floor above its own, services
include no widget header, and views do not write state, they call a service.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.chdir(ROOT)

files = subprocess.run(
    ["git", "ls-files", "--cached", "--others", "--exclude-standard", "*.cpp", "*.hpp", "*.h"],
    check=True, capture_output=True, text=True).stdout.split()
files = [f for f in files if os.path.exists(f)]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ANGLE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)

# Tools, benchmarks and tests sit above everything and are not drawn.
def drawn(path):
    parts = path.split("/")
    return not ({"tests", "bench", "tools", "packaging"} & set(parts))


# Each file belongs to the library whose add_library() lists it (a header to
# its source's, or to the library of its folder); files no library lists go
# by their top folder.
target_of = {}
for cmake in subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard",
                             "CMakeLists.txt", "*/CMakeLists.txt"],
                            check=True, capture_output=True, text=True).stdout.split():
    if not os.path.exists(cmake):
        continue
    base = os.path.dirname(cmake)
    with open(cmake, encoding="utf-8") as handle:
        text = re.sub(r"#[^\n]*", "", handle.read())
    for name, body in re.findall(r"add_library\(\s*([\w-]+)([^)]*)\)", text):
        for source in body.split():
            if source.endswith((".cpp", ".c")):
                target_of[os.path.normpath(os.path.join(base, source))] = name
folder_target = {}
for source, name in target_of.items():
    folder_target.setdefault(os.path.dirname(source), set()).add(name)


def library(path):
    stem = os.path.splitext(path)[0]
    for ext in (".cpp", ".c"):
        if stem + ext in target_of:
            return target_of[stem + ext]
    # A header without a source of its own: the folder's main library.
    names = folder_target.get(os.path.dirname(path), set())
    if names:
        return max(sorted(names), key=lambda n: list(target_of.values()).count(n))
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] == "platform" else parts[0]


def has_source(path):
    # A C API header (".h") is implemented by whoever exports it.
    if path.endswith(".h"):
        return False
    stem = os.path.splitext(path)[0]
    return stem + ".cpp" in target_of or stem + ".c" in target_of


by_suffix = {}
for f in files:
    parts = f.split("/")
    for i in range(len(parts)):
        by_suffix.setdefault("/".join(parts[i:]), []).append(f)


def resolve(includer, name):
    local = os.path.normpath(os.path.join(os.path.dirname(includer), name))
    if local in by_suffix.get(name, []) or os.path.exists(local) and local in files:
        return local
    found = by_suffix.get(name, [])
    # A header found in one library only; otherwise one of the includer's own.
    libs = {library(f) for f in found}
    if len(libs) == 1:
        return found[0]
    own = [f for f in found if library(f) == library(includer)]
    return own[0] if own else None


includes = {}
for f in files:
    with open(f, encoding="utf-8", errors="replace") as handle:
        text = handle.read()
    quoted = INCLUDE.findall(text)
    angled = ANGLE.findall(text)
    # A project header named in angle brackets counts as much as a quoted one.
    names = quoted + [n for n in angled if "/" in n and n in by_suffix]
    includes[f] = ([r for r in (resolve(f, n) for n in names) if r], angled, text)

QT_WIDGETS = [d for d in ("/usr/include/x86_64-linux-gnu/qt6/QtWidgets",
                          "/usr/include/qt6/QtWidgets") if os.path.isdir(d)]


def is_widget_header(header):
    name = os.path.basename(header)
    if header.startswith("QtWidgets/") or WIDGETS.match(name):
        return True
    return any(os.path.exists(os.path.join(d, name)) for d in QT_WIDGETS)

problems = []

# Libraries: a graph without circles.
edges = {}
for f, (targets, _, _) in includes.items():
    if not drawn(f):
        continue
    for t in targets:
        if not drawn(t):
            problems.append(f"{f} includes {t}, a test or tool")
        elif library(t) != library(f):
            # Which library a header without a source of its own belongs to
            # is a guess among those sharing its folder: such edges inside
            # one folder are not drawn.
            guessed = not has_source(f) or not has_source(t)
            if guessed and os.path.dirname(t) == os.path.dirname(f):
                continue
            edges.setdefault(library(f), {}).setdefault(library(t), f)


def find_cycle(graph):
    state, stack = {}, []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, {})):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


cycle = find_cycle(edges)
if cycle:
    steps = [f"{a} -> {b} ({edges[a][b]})" for a, b in zip(cycle, cycle[1:])]
    problems.append("libraries include each other in a circle: " + "; ".join(steps))


# Folders too: a reader finds a library by its folder, so two folders whose
# files include each other are one tangle even when their targets are not.
def folder(path):
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] == "platform" else parts[0]


folder_edges = {}
for f, (targets, _, _) in includes.items():
    if not drawn(f):
        continue
    for t in targets:
        if drawn(t) and folder(t) != folder(f):
            folder_edges.setdefault(folder(f), {}).setdefault(folder(t), f)
cycle = find_cycle(folder_edges)
if cycle:
    steps = [f"{a} -> {b} ({folder_edges[a][b]})" for a, b in zip(cycle, cycle[1:])]
    problems.append("folders include each other in a circle: " + "; ".join(steps))

# Inside the application: floors by folder.
FLOOR_NAMES = ["state", "services", "views", "app"]
# Without Qt's headers at hand, the widget headers by name.
WIDGETS = re.compile(r"^Q(Widget|.*Dialog|Label|.*Button|.*Layout|MessageBox|ScrollArea|Frame|"
                     r"Shortcut|Menu|MenuBar|Action|Application|StyleOption.*|Style|LineEdit|"
                     r"Splitter|ToolTip|ComboBox|CheckBox|TabWidget|.*TextEdit|ProgressBar|"
                     r"MainWindow|ListView|TreeView|TableView|ListWidget|TreeWidget|TableWidget|"
                     r"GraphicsView|StackedWidget|SpinBox|Slider|GroupBox)$|^QtWidgets")
ACCESSOR = r"(?:(?:tokenState|documentState|placementState|signingState|batchState|serviceStatus)\(\)|AppContext::current\(\))"
ASSIGN = r"(?:\s*=(?!=)|\s*\.\s*(?:setValue|setBinding)\s*\()"
STATE_WRITE = re.compile(
    ACCESSOR + r"(?:\s*\.\s*\w+)*" + ASSIGN +
    r"|\b(resetPlacement|resetSigningState|clearSigningState|clearBatchState)\s*\(")
# A name bound to state: `auto& s = batchState();`, `BatchState* s = &…`,
# `auto& p = batchState().batchActive;`.
# A const binding cannot write, and `.value()` is a copy: neither counts.
ALIAS = re.compile(r"(?<!const )\b[\w:<>]+\s*(?:&&|&|\*)\s*(\w+)\s*=\s*&?\s*" + ACCESSOR +
                   r"(?!(?:\s*\.\s*\w+)*\s*\.\s*value\s*\()")
STRING = re.compile(r'"(?:\\.|[^"\\])*"')


def floor(path):
    top = path[len("direzezoz/"):].split("/")[0]
    return FLOOR_NAMES.index(top) if top in FLOOR_NAMES else None


# The session's collaborators: only the session (and its fellow services)
# call them; a view changes the open document through the session.
SESSION_ONLY = {"direzezoz/services/document_service.hpp"}


for f, (targets, angled, text) in includes.items():
    if not f.startswith("direzezoz/") or not drawn(f):
        continue
    mine = floor(f)
    if mine is None:
        problems.append(f"{f} is on no floor: put it in one of "
                        + ", ".join(f"direzezoz/{name}/" for name in FLOOR_NAMES))
        continue
    for t in targets:
        if not t.startswith("direzezoz/") or not drawn(t):
            continue
        theirs = floor(t)
        if theirs is not None and theirs > mine:
            problems.append(f"{f} ({FLOOR_NAMES[mine]}) includes {t} "
                            f"({FLOOR_NAMES[theirs]}), a floor above")
        if t in SESSION_ONLY and mine >= 2:
            problems.append(f"{f} ({FLOOR_NAMES[mine]}) includes {t}: change the open "
                            "document through services/document_session")
    if mine <= 1:
        # Through the project's own headers too: a button header brings widgets.
        seen, todo = set(), [f]
        while todo:
            current = todo.pop()
            if current in seen:
                continue
            seen.add(current)
            for header in includes[current][1]:
                if is_widget_header(header):
                    via = "" if current == f else f" through {current}"
                    problems.append(f"{f} ({FLOOR_NAMES[mine]}) includes the widget header "
                                    f"<{header}>{via}")
            todo.extend(includes[current][0])
    if mine >= 2:
        code = [STRING.sub('""', line).split("//")[0] for line in text.splitlines()]
        aliases = {m.group(1) for line in code for m in ALIAS.finditer(line)}
        alias_write = (re.compile(r"\b(?:" + "|".join(sorted(aliases)) +
                                  r")(?:\s*(?:\.|->)\s*\w+)*" + ASSIGN) if aliases else None)
        for line_number, line in enumerate(code, 1):
            declared = ALIAS.search(line)
            written = alias_write and alias_write.search(ALIAS.sub("", line) if declared else line)
            if STATE_WRITE.search(line) or written:
                problems.append(f"{f}:{line_number}: a view writes state: {line.strip()}")

if problems:
    print("layers: the plan is broken:")
    for p in problems:
        print("  " + p)
    sys.exit(1)
print(f"layers: {len(includes)} files, {len(edges)} libraries, {len(folder_edges)} folders, "
      "no circles, no include above its floor")
