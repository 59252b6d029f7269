#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the Markdown files of the repository:
  - every fenced block (``` or ~~~) is closed;
  - every ```c and ```cpp block compiles and runs: a block with its own main()
    as a program, any other as the body of main() after its #include lines,
    with the names of prelude.h declared;
  - every ```python block runs with the build tree's module.
A block right after the line "<!-- docs-check: output TEXT -->" must print TEXT.
Every problem is printed with its file and line; the exit status is 1 if any."""
import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})\s*([\w+-]*)")


def blocks(path):
    """(language, first line number, code, expected output); raises on an unclosed block."""
    lines = open(path, encoding="utf-8").read().split("\n")
    out, j, expect = [], 0, None
    while j < len(lines):
        m = FENCE.match(lines[j])
        if not m:
            e = re.match(r"^<!-- docs-check: output (.*) -->$", lines[j])
            if e:
                expect = e.group(1)
            j += 1
            continue
        fence, lang, start = m.group(1), m.group(2), j + 1
        j += 1
        body = []
        while j < len(lines) and not re.match(r"^ {0,3}" + fence[0] + "{" + str(len(fence)) + r",}\s*$",
                                              lines[j]):
            body.append(lines[j])
            j += 1
        if j == len(lines):
            raise ValueError(f"{path}:{start}: the {fence} block opened here is never closed")
        out.append((lang, start, "\n".join(body) + "\n", expect))
        expect = None
        j += 1
    return out


def c_source(code, cxx):
    if re.search(r"\bint\s+main\s*\(", code):
        return code
    includes = [l for l in code.split("\n") if l.startswith("#include")]
    body = [l for l in code.split("\n") if not l.startswith("#include")]
    head = "\n".join(["#include <nupeq4.h>", "#include <stddef.h>"] + includes)
    prelude = open(os.path.join(HERE, "prelude.h")).read()
    return (f"{head}\n{prelude}\nint main(void) {{\n" + "\n".join(body) + "\nreturn 0;\n}\n")


def main():
    ap = argparse.ArgumentParser()
    for opt in ("root", "work", "cc", "cxx", "include", "library", "pythonpath"):
        ap.add_argument("--" + opt, required=True)
    ap.add_argument("--flags", default="")
    ap.add_argument("--python", default="")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    files = subprocess.run(["git", "-C", a.root, "ls-files", "*.md"], capture_output=True,
                           text=True).stdout.split()
    if not files:  # not a git checkout: every Markdown file below the root
        files = [os.path.relpath(os.path.join(d, f), a.root) for d, _, fs in os.walk(a.root)
                 for f in fs if f.endswith(".md") and "build" not in d]
    libdir = os.path.dirname(a.library)
    problems, checked = [], 0
    for rel in sorted(files):
        path = os.path.join(a.root, rel)
        try:
            found = blocks(path)
        except ValueError as e:
            problems.append(str(e))
            continue
        for n, (lang, line, code, expect) in enumerate(found):
            where = f"{rel}:{line}"
            name = re.sub(r"\W", "_", rel) + f"_{line}"
            if lang in ("c", "cpp"):
                cxx = lang == "cpp"
                src = os.path.join(a.work, name + (".cpp" if cxx else ".c"))
                exe = os.path.join(a.work, name)
                with open(src, "w") as f:
                    f.write(c_source(code, cxx))
                cmd = ([a.cxx, "-std=c++17"] if cxx else [a.cc, "-std=c99"]) + [
                    "-Wall", "-Wextra", "-Werror", "-Wno-unused-variable", "-Wno-unused-but-set-variable",
                    "-Wno-unused-const-variable", *a.flags.split(), "-I", a.include, src, "-o", exe,
                    "-L", libdir, "-lnupeq4", "-Wl,-rpath," + libdir]
                r = subprocess.run(cmd, capture_output=True, text=True)
                if r.returncode != 0:
                    problems.append(f"{where}: the {lang} example does not compile:\n{r.stderr}")
                    continue
                r = subprocess.run([exe], capture_output=True, text=True)
            elif lang == "python":
                if not a.python:
                    continue
                env = dict(os.environ, PYTHONPATH=a.pythonpath)
                env.pop("NUPEQ4_LIBRARY", None)
                r = subprocess.run([a.python, "-c", code], capture_output=True, text=True, env=env)
            else:
                continue
            checked += 1
            if r.returncode != 0:
                problems.append(f"{where}: the {lang} example exits with {r.returncode}:\n{r.stdout}{r.stderr}")
            elif expect is not None and r.stdout.strip() != expect:
                problems.append(f"{where}: the {lang} example prints {r.stdout.strip()!r}, "
                                f"the text says {expect!r}")
    for p in problems:
        print("FAIL:", p)
    print(f"{len(files)} Markdown files, {checked} examples run, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
