#!/usr/bin/env python3
"""Checks that the README and docs/ name only what exists.

- the README's first code block starts with the two set-up commands;
- every relative link and picture of README.md and docs/*.md exists;
- every repository path and script they name in backticks exists (build/ outputs excepted);
- every program the README names, every program of docs/programs.md and every benchmark of
  docs/benchmarks.md is a target of the build, and every benchmark target is in docs/benchmarks.md;
- no paragraph is longer than about 600 characters.
Usage: check_docs.py <source folder>
"""
import pathlib
import re
import sys

MAX_PARAGRAPH = 650
FIRST_COMMANDS = ("bash scripts/run-main.sh", "bash scripts/test.sh")
TOP_FOLDERS = ("scripts/", "docs/", "platform/", "shared/", "database/", "dataif/", "framework/",
               "algorithms/", "worker/", "server/", "viewer/", "tools/", "cmake/", ".ci/")


def targets(root):
    names, benches = set(), set()
    pattern = re.compile(r"\b(vx_add_program|vx_add_benchmark|vx_add_library|vx_add_plugin|add_executable|add_library)\(\s*([A-Za-z0-9_]+)")
    for cmake in root.rglob("CMakeLists.txt"):
        if "build" in cmake.relative_to(root).parts[:1]:
            continue
        for kind, name in pattern.findall(cmake.read_text(encoding="utf-8")):
            names.add(name)
            if kind == "vx_add_benchmark":
                benches.add(name)
    return names, benches


def code_spans(text):
    # Inline code outside fenced blocks.
    outside = re.sub(r"```.*?```", "", text, flags=re.S)
    return re.findall(r"`([^`\n]+)`", outside)


def first_column_names(text):
    names = []
    for line in text.splitlines():
        m = re.match(r"\|\s*`([A-Za-z0-9_]+)", line)
        if m:
            names.append(m.group(1))
    return names


def paragraphs(text):
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    for block in re.split(r"\n\s*\n", text):
        for item in re.split(r"\n(?=\s*(?:[-*]|\d+\.)\s)", block):
            if item.lstrip().startswith("|"):
                continue  # table rows are checked as cells below
            yield item.strip()
    for line in text.splitlines():
        if line.lstrip().startswith("|"):
            for cell in line.split("|"):
                yield cell.strip()


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    errors = []
    names, benches = targets(root)
    readme = root / "README.md"
    docs = sorted((root / "docs").glob("*.md"))
    files = [readme] + docs

    text = readme.read_text(encoding="utf-8")
    m = re.search(r"```[a-z]*\n(.*?)```", text, flags=re.S)
    lines = m.group(1).splitlines() if m else []
    if len(lines) < 2 or not (lines[0].startswith(FIRST_COMMANDS[0] + " ") or lines[0] == FIRST_COMMANDS[0]) \
            or not (lines[1].startswith(FIRST_COMMANDS[1] + " ") or lines[1] == FIRST_COMMANDS[1]):
        errors.append("README.md: the first code block does not start with %s and %s" % FIRST_COMMANDS)

    for f in files:
        body = f.read_text(encoding="utf-8")
        rel = f.relative_to(root)
        for target in re.findall(r"\]\(([^)\s]+)\)", body):
            if re.match(r"[a-z]+:", target) or target.startswith("#"):
                continue
            if not (f.parent / target.split("#")[0]).exists():
                errors.append("%s: link to a missing file: %s" % (rel, target))
        for command in re.findall(r"bash (scripts/[A-Za-z0-9_.-]+)", body):
            if not (root / command).exists():
                errors.append("%s: missing script: %s" % (rel, command))
        for span in code_spans(body):
            word = span.split()[0] if span.split() else ""
            if word.startswith(TOP_FOLDERS) and not any(c in word for c in "<>*{}$"):
                if not (root / word.rstrip(",.;:")).exists():
                    errors.append("%s: missing path: %s" % (rel, word))
        for paragraph in paragraphs(body):
            if len(paragraph) > MAX_PARAGRAPH:
                errors.append("%s: a paragraph of %d characters: %s..." % (rel, len(paragraph), paragraph[:60]))

    # Programs the README names: a backticked word that is spelt as a program and not a setting.
    for span in code_spans(text):
        word = span.split()[0]
        if re.fullmatch(r"[A-Z][a-z]+[A-Z][A-Za-z0-9]*|Vireonix|Taskwarden|Fetchwell|Watchdog|Schemashift|Setupdesk|Storekeeper|Noctiscan|Somnograph|Hublink", word) \
                and word not in names:
            errors.append("README.md: names %s, which the build does not make" % word)
    programs = root / "docs" / "programs.md"
    if programs.exists():
        for name in first_column_names(programs.read_text(encoding="utf-8")):
            if name not in names:
                errors.append("docs/programs.md: %s is not a program of the build" % name)
    bench_page = root / "docs" / "benchmarks.md"
    if bench_page.exists():
        listed = set(first_column_names(bench_page.read_text(encoding="utf-8")))
        for name in sorted(listed - benches):
            errors.append("docs/benchmarks.md: %s is not a benchmark of the build" % name)
        for name in sorted(benches - listed):
            errors.append("docs/benchmarks.md: the benchmark %s is missing" % name)

    for e in errors:
        print(e)
    print("check_docs: %d problem(s) in %d files" % (len(errors), len(files)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
