#!/usr/bin/env python3
"""Checks the README, the changelog and docs/ as a reader meets them.

Every relative link and picture must lead to a file of the tree, and an
anchor to a heading of its page. Every program the guides name must be one
the build knows: a man page reference such as tolvar-sc(1) names a built
program whose page was written, and a program, test suite, benchmark or
fuzz target named in code must be a target of the build or of its sources.
"""
import argparse
import os
import pathlib
import re
import sys
import unicodedata

LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(([^()\s]+)(?:\s+\"[^\"]*\")?\)")
# Sections 1 and 8 are programs; poll(2) and the like are the system's.
MAN_REFERENCE = re.compile(r"(?<![\w/.-])([A-Za-z][\w.-]*)\(([18])\)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
# Names in code that stand for programs and test targets.
PROGRAM_LIKE = re.compile(r"^(tolvar-[a-z-]+|bench_\w+|fuzz_\w+|\w+_tests)$")
# Names of that shape that are not programs: groups, a process name, a test page's mark.
NOT_PROGRAMS = {"tolvar-admin", "tolvar-app", "tolvar-keeper", "tolvar-test-page"}


def slug(heading):
    """The anchor a Markdown renderer gives a heading (GitHub's rule)."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading).lower()
    kept = []
    for ch in text:
        category = unicodedata.category(ch)
        if ch in " -" or ch.isalnum() or category[0] == "M" or category == "Pc":
            kept.append(ch)
    return "".join(kept).replace(" ", "-")


def prose_lines(text):
    """The lines outside fenced code blocks, with their numbers."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def anchors_of(page):
    found, seen = set(), {}
    for _, line in prose_lines(page.read_text(encoding="utf-8")):
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        found.add(base if count == 0 else f"{base}-{count}")
    return found


def check_links(page, root, anchors, faults):
    for number, line in prose_lines(page.read_text(encoding="utf-8")):
        for target in LINK.findall(CODE_SPAN.sub("", line)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # http:, https:, mailto: are not the tree's
            path_part, _, anchor = target.partition("#")
            where = f"{page.relative_to(root)}:{number}: {target}"
            linked = (page.parent / path_part).resolve() if path_part else page
            if not linked.exists():
                faults.append(f"{where}: no such file")
                continue
            if root.resolve() not in linked.parents and linked != root.resolve():
                faults.append(f"{where}: leads out of the tree")
                continue
            if anchor:
                if linked.suffix != ".md":
                    faults.append(f"{where}: an anchor into a file that is not a page")
                elif anchor not in anchors.setdefault(linked, anchors_of(linked)):
                    faults.append(f"{where}: no heading with this anchor")


def check_programs(page, root, build, faults):
    for number, line in prose_lines(page.read_text(encoding="utf-8")):
        where = f"{page.relative_to(root)}:{number}"
        for name, section in MAN_REFERENCE.findall(CODE_SPAN.sub("", line)):
            if name not in build.programs or not build.built(name):
                faults.append(f"{where}: {name}({section}) names no program of the build")
            elif build.man and not (build.man / f"{name}.{section}.gz").exists():
                faults.append(f"{where}: {name}({section}) has no man page in {build.man}")
        for _, code in CODE_SPAN.findall(line):
            words = code.split()
            if not words or not PROGRAM_LIKE.match(words[0]) or words[0] in NOT_PROGRAMS:
                continue
            if not build.knows(words[0]):
                faults.append(f"{where}: `{words[0]}` is no program or test of the build")


class Build:
    def __init__(self, root, bin_dir, man_dir, targets_file):
        self.bin = bin_dir
        self.man = man_dir if man_dir and man_dir.is_dir() else None
        self.programs = set(targets_file.read_text().split())
        sources = []
        for folder, subfolders, files in os.walk(root):
            subfolders[:] = [d for d in subfolders if not d.startswith((".", "build"))]
            sources += [pathlib.Path(folder, f) for f in files if f.endswith((".txt", ".cmake", ".cpp"))]
        # Benchmarks and fuzz targets are built only on request: their sources know them.
        self.declared = " ".join(p.name for p in sources if p.suffix == ".cpp") + " " + " ".join(
            p.read_text(errors="replace") for p in sources if p.name == "CMakeLists.txt" or p.suffix == ".cmake")

    def built(self, name):
        return (self.bin / name).exists()

    def knows(self, name):
        if name in self.programs:
            return True
        if name.startswith(("bench_", "fuzz_")):
            return re.search(rf"(?<![\w-]){re.escape(name)}(?![\w-])", self.declared) is not None
        return False


def pages_of(root):
    pages = [root / "README.md", root / "CHANGELOG.md"]
    pages += sorted((root / "docs").rglob("*.md"))
    return [p for p in pages if p.exists()]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", type=pathlib.Path, required=True)
    parser.add_argument("--bin", type=pathlib.Path,
                        help="the built programs; without it only the links are checked")
    parser.add_argument("--man", type=pathlib.Path)
    parser.add_argument("--targets", type=pathlib.Path,
                        help="the build's programs and tests, one a line (with --bin)")
    args = parser.parse_args()
    root = args.root.resolve()
    if bool(args.bin) != bool(args.targets):
        parser.error("--bin and --targets go together")
    build = Build(root, args.bin, args.man, args.targets) if args.bin else None
    faults, anchors = [], {}
    for page in pages_of(root):
        check_links(page, root, anchors, faults)
        if build:
            check_programs(page, root, build, faults)
    for fault in faults:
        print(fault)
    print(f"docs_links: {len(pages_of(root))} pages, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
