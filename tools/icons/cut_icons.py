#!/usr/bin/env python3
"""Cuts the icon font to the icons the pages name, and fails when a page names one it cannot draw.

    cut_icons.py --font FULL.woff2 --src app/src --extra app/icon-names.txt --out CUT.ttf
                 [--depfile FILE]

The icons are ligatures: the text "flight" in the icon face draws the plane. Names reach the font
from HTML text, from string literals handed to helpers, from tables of choices and from CSS, so no
one pattern finds them all. The scan therefore keeps every lowercase word (letters, digits and "_")
in the pages' HTML, JS and CSS that the full font knows as an icon: a word that merely looks like
one costs a glyph, a missed icon would show its letters. Names a page builds at run time from pieces
go in the extra file, one a line.

Words at the places that can only be icons (icon("..."), symbol("..."), symbol: "...",
symbol="...", the text of an element of an icon class) and every extra name must be icons of the
full font, so that a misspelt icon fails here rather than showing its letters. After the cut, each
kept name must still turn, through the ligatures, into one icon glyph.

The variable axes (fill, grade, optical size, weight) and the fill's alternate glyphs stay. The cut is
written as a plain TrueType font, which the web views take as it is instead of unpacking WOFF2 on
their main thread at every start; the program's asset table compresses it.
"""

import argparse
import io
import os
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

PAGE_EXTENSIONS = (".html", ".js", ".css")
WORD = re.compile(r"[A-Za-z0-9_]+")
NAME = re.compile(r"[a-z0-9_]+")
ICON_SITES = [
    re.compile(r"\b(?:icon|symbol)\(\s*[\"']([^\"']*)[\"']"),
    re.compile(r"\bsymbol\s*[:=]\s*[\"']([^\"']*)[\"']"),
    re.compile(r"class=\"[^\"]*\b(?:m3-icon|material-symbols-rounded)(?![\w-])[^\"]*\"[^>]*>\s*([^<\s]*)\s*<"),
]


class Failure(Exception):
    pass


def ligature_subtables(font):
    gsub = font["GSUB"].table
    for lookup in gsub.LookupList.Lookup:
        for table in lookup.SubTable:
            if lookup.LookupType == 7:
                table = table.ExtSubTable
            if table.LookupType == 4:
                yield table


def letters_of(font):
    """Glyph name to the character it stands for, for the plain characters (not the private icons).

    Capitals share the small letters' glyphs; the later, small letter is the one kept."""
    return {glyph: chr(code) for code, glyph in sorted(font.getBestCmap().items()) if code < 0xE000}


def icon_names(font):
    """Each name the ligatures turn into a glyph, with that glyph."""
    letters = letters_of(font)
    names = {}
    for table in ligature_subtables(font):
        for first, ligatures in table.ligatures.items():
            for ligature in ligatures:
                parts = [first] + list(ligature.Component)
                if all(p in letters for p in parts):
                    names["".join(letters[p] for p in parts)] = ligature.LigGlyph
    return names


def page_files(src):
    found = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        found.append(root)
        found.extend(os.path.join(root, f) for f in sorted(files) if f.endswith(PAGE_EXTENSIONS))
    return found


def scan(paths):
    """The lowercase words of the pages, and the names at icon-only places with where they stand."""
    words, sited = set(), {}
    for path in paths:
        if os.path.isdir(path):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        words.update(w for w in WORD.findall(text) if NAME.fullmatch(w))
        for pattern in ICON_SITES:
            for m in pattern.finditer(text):
                line = text.count("\n", 0, m.start(1)) + 1
                if m.group(1) and "${" not in m.group(1):
                    sited.setdefault(m.group(1), f"{path}:{line}")
    return words, sited


def read_extra(path):
    names = {}
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if line:
                names.setdefault(line, f"{path}:{n}")
    return names


def cut(font, keep):
    """Drops every ligature but those of the names kept, then the glyphs nothing reaches any more."""
    glyphs = set(keep.values())
    for table in ligature_subtables(font):
        for first in list(table.ligatures):
            table.ligatures[first] = [
                lig for lig in table.ligatures[first] if lig.LigGlyph in glyphs]
            if not table.ligatures[first]:
                del table.ligatures[first]
    options = subset.Options()
    # The icons come through the font's own features (rlig, rclt), not the usual liga.
    options.layout_features = ["*"]
    # The licence and the names of the font stay with it.
    options.name_IDs = ["*"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(text="".join(sorted(set(" ".join(keep)))))
    subsetter.subset(font)


def check(font_bytes, names):
    font = TTFont(io.BytesIO(font_bytes))
    drawn = icon_names(font)
    icons = set(font.getGlyphOrder()) - set(letters_of(font))
    lost = sorted(n for n in names if drawn.get(n) not in icons)
    if lost:
        raise Failure("the cut icon font cannot draw " + ", ".join(lost))


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def depfile_path(path):
    return os.path.abspath(path).replace("\\", "\\\\").replace(" ", "\\ ")


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--font", required=True)
    parser.add_argument("--src", required=True)
    parser.add_argument("--extra", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--depfile")
    args = parser.parse_args(argv)

    # The output must not carry the time of the build.
    font = TTFont(args.font, recalcTimestamp=False)
    known = icon_names(font)
    paths = page_files(args.src)
    words, sited = scan(paths)
    required = {**sited, **read_extra(args.extra)}
    unknown = sorted(f"{where}: \"{name}\"" for name, where in required.items() if name not in known)
    if unknown:
        raise Failure("not an icon of the icon font:\n  " + "\n  ".join(unknown))

    keep = {name: known[name] for name in sorted(words & known.keys() | required.keys())}
    cut(font, keep)
    font.flavor = None
    out = io.BytesIO()
    font.save(out)
    data = out.getvalue()
    check(data, keep)

    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    write_if_changed(args.out, data)
    if args.depfile:
        inputs = [args.font, args.extra, __file__] + paths
        dep = depfile_path(args.out) + ":" + "".join(" \\\n  " + depfile_path(p) for p in inputs)
        write_if_changed(args.depfile, (dep + "\n").encode())
    print(f"icon font: {len(keep)} names, {os.path.getsize(args.font)} -> {len(data)} bytes")


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except Failure as e:
        print(f"cut_icons: {e}", file=sys.stderr)
        sys.exit(1)
