#!/usr/bin/env python3
"""The docs check against small trees: what it must refuse and what it must let pass."""
import importlib.util
import pathlib
import sys
import tempfile
import unittest

here = pathlib.Path(__file__).resolve().parent
spec = importlib.util.spec_from_file_location("docs_links", here / "docs_links_test.py")
docs_links = importlib.util.module_from_spec(spec)
spec.loader.exec_module(docs_links)

GUIDE = """# Guide

## Running on a server

## The engine (`Pingra --service ID`)

## Environment test (環境ﾃｽﾄ) and `tolvar-testweb`

## Notes

## Notes
"""

# README text, then the fault expected (a part of its line), or None for none.
CASES = [
    ("[guide](docs/guide.md)", None),
    ("[a heading](docs/guide.md#running-on-a-server)", None),
    ("[code in a heading](docs/guide.md#the-engine-pingra---service-id)", None),
    ("[katakana](docs/guide.md#environment-test-環境ﾃｽﾄ-and-tolvar-testweb)", None),
    ("[the second of two](docs/guide.md#notes-1)", None),
    ("[here](#tour)\n\n## Tour", None),
    ("![picture](docs/images/shot.png)", None),
    ("[web](https://example.org/x) and `[not a link](nowhere.md)`", None),
    ("```\n[in a fence](nowhere.md)\n```", None),
    ("tolvar-sc(1), poll(2)", None),
    ("`tolvar-sc list`, `console_core_tests`, `bench_known`, `tolvar-admin`", None),
    ("[gone](docs/missing.md)", "no such file"),
    ("![gone](docs/images/missing.png)", "no such file"),
    ("[no anchor](docs/guide.md#running-on-a-serve)", "no heading with this anchor"),
    ("[no anchor here](#nowhere)", "no heading with this anchor"),
    ("[a third](docs/guide.md#notes-2)", "no heading with this anchor"),
    ("[outside](../outside.md)", "leads out of the tree"),
    ("[into a picture](docs/images/shot.png#top)", "not a page"),
    ("tolvar-gone(1)", "names no program"),
    ("tolvar-unbuilt(1)", "names no program"),
    ("tolvar-nopage(8)", "has no man page"),
    ("`tolvar-gone --help`", "`tolvar-gone` is no program"),
    ("`fuzz_unknown`", "`fuzz_unknown` is no program"),
    ("`mail_old_tests`", "`mail_old_tests` is no program"),
]


class DocsLinks(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        top = pathlib.Path(self.folder.name)
        (top / "outside.md").write_text("# Outside\n")
        self.root = top / "tree"
        (self.root / "docs/images").mkdir(parents=True)
        (self.root / "docs/guide.md").write_text(GUIDE, encoding="utf-8")
        (self.root / "docs/images/shot.png").write_bytes(b"\x89PNG")
        (self.root / "bench").mkdir()
        (self.root / "bench/CMakeLists.txt").write_text("add_executable(bench_known main.cpp)\n")
        self.bin = top / "bin"
        self.man = top / "man"
        self.bin.mkdir()
        self.man.mkdir()
        for program in ("tolvar-sc", "tolvar-nopage", "console_core_tests"):
            (self.bin / program).write_text("")
        (self.man / "tolvar-sc.1.gz").write_text("")
        self.targets = top / "targets.txt"
        self.targets.write_text("tolvar-sc\ntolvar-testweb\ntolvar-nopage\ntolvar-unbuilt\nconsole_core_tests\n")

    def tearDown(self):
        self.folder.cleanup()

    def faults_of(self, readme):
        (self.root / "README.md").write_text(readme + "\n", encoding="utf-8")
        build = docs_links.Build(self.root, self.bin, self.man, self.targets)
        faults = []
        for page in docs_links.pages_of(self.root):
            docs_links.check_links(page, self.root, {}, faults)
            docs_links.check_programs(page, self.root, build, faults)
        return faults

    def test_cases(self):
        for readme, expected in CASES:
            with self.subTest(readme=readme):
                faults = self.faults_of(readme)
                if expected is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(expected, faults[0])
                    self.assertTrue(faults[0].startswith("README.md:"), faults[0])


if __name__ == "__main__":
    unittest.main()
