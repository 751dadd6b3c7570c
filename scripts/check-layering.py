#!/usr/bin/env python3
"""Fails when a file includes a header of a module its target does not depend on.

    scripts/check-layering.py <build dir>/module-graph.json [exceptions file]

The graph (written by the configure step) names every compiled target with its module folder,
its sources and the targets it links. A target may include its own module's files and the files
of the targets in its link closure; system and third-party headers are not checked. Includes are
followed from each target's sources through the repository's headers, so a header that pulls in
an undeclared module is caught by the first target that compiles it.

The exceptions file lists known crossings still to be mended, one `file -> included file` a line
(# starts a comment); a listed crossing that no longer occurs fails too, so the list only shrinks.

A header belongs to the target that compiles the source of the same name beside it (so
tools/web/testing/http_client.hpp belongs to the test library, not to tools_web); any other file
belongs to its module folder, and every target of that folder may include it.
"""
import json
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx")


def load_graph(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def link_closure(targets, name):
    seen, todo = set(), [name]
    while todo:
        current = todo.pop()
        if current in seen or current not in targets:
            continue
        seen.add(current)
        todo.extend(targets[current]["links"])
    return seen


def module_of(rel_path, modules):
    """The longest module folder holding rel_path, or None (top level, third_party...)."""
    best = None
    for module in modules:
        if rel_path.startswith(module + "/") and (best is None or len(module) > len(best)):
            best = module
    return best


def resolve(include, including_file, source_dir):
    """The repository file an include names, or None when it is not one of ours."""
    for base in (os.path.dirname(including_file), source_dir):
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(candidate):
            return candidate
    return None


def violations(graph):
    source_dir = graph["source_dir"]
    modules = graph["modules"]
    targets = graph["targets"]

    def rel(path):
        return os.path.relpath(path, source_dir)

    def in_tree(path):
        r = rel(path)
        return not r.startswith("..") and not r.startswith("build/") and "/node_modules/" not in r

    # Owners of a header: the targets that compile its same-named source beside it.
    header_owners = {}
    for name, target in targets.items():
        for source in target["sources"]:
            stem, suffix = os.path.splitext(source)
            if suffix in SOURCE_SUFFIXES:
                for header_suffix in (".hpp", ".h"):
                    header_owners.setdefault(stem + header_suffix, set()).add(name)

    include_cache = {}

    def includes_of(path):
        if path not in include_cache:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            found = []
            for include in INCLUDE.findall(text):
                resolved = resolve(include, path, source_dir)
                if resolved and in_tree(resolved):
                    found.append((include, resolved))
            include_cache[path] = found
        return include_cache[path]

    problems = set()
    for name, target in sorted(targets.items()):
        closure = link_closure(targets, name)
        allowed_modules = {targets[t]["module"] for t in closure}
        own_module = target["module"]
        todo = [s for s in target["sources"] if in_tree(s) and os.path.isfile(s)]
        seen = set(todo)
        while todo:
            path = todo.pop()
            for include, included in includes_of(path):
                owners = header_owners.get(included)
                if owners is not None:
                    ok = bool(owners & closure)
                    needed = " or ".join(sorted(owners))
                else:
                    module = module_of(rel(included), modules)
                    ok = module is None or module in allowed_modules or module == own_module
                    needed = f"a target of {module}/"
                if not ok:
                    problems.add((f"{rel(path)} -> {rel(included)}",
                                  f'{rel(path)}: #include "{include}" needs {needed}, '
                                  f"which target {name} ({own_module}/) does not link"))
                if included not in seen:
                    seen.add(included)
                    todo.append(included)
    # One line per crossing, naming the first target that compiles it.
    first = {}
    for key, text in sorted(problems):
        first.setdefault(key, text)
    return sorted(first.items())


def load_exceptions(path):
    keys = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                keys.add(" -> ".join(part.strip() for part in line.split("->", 1)))
    return keys


def report(problems, exceptions):
    """The lines to print for unlisted crossings and stale exceptions; empty when all is well."""
    found = {key for key, _ in problems}
    lines = [text for key, text in problems if key not in exceptions]
    lines += [f"{key}: listed as a known crossing but no longer occurs: remove it from the exceptions"
              for key in sorted(exceptions - found)]
    return lines


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    exceptions = load_exceptions(argv[2]) if len(argv) == 3 else set()
    lines = report(violations(load_graph(argv[1])), exceptions)
    for line in lines:
        print(line)
    if lines:
        print(f"layering: {len(lines)} problem(s): add the module to the target's DEPS or move the code",
              file=sys.stderr)
        return 1
    print(f"layering: every include stays within its target's declared modules "
          f"({len(exceptions)} known crossing(s) listed)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
