"""The icon font's cut, run on small page trees against the real font."""

import io
import json
import os
import subprocess
import sys
import tempfile
import unittest

from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
TOOL = os.path.join(ROOT, "tools", "icons", "cut_icons.py")
with open(os.path.join(ROOT, "app", "vendor.json"), encoding="utf-8") as manifest:
    FONT = os.path.join(ROOT, "app", "node_modules",
                        json.load(manifest)["files"]["vendor/fonts/material-symbols-rounded.ttf"])

sys.path.insert(0, os.path.dirname(TOOL))
import cut_icons  # noqa: E402


class CutIcons(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.write("icon-names.txt", "# none\n")

    def tearDown(self):
        self.dir.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def cut(self):
        out = os.path.join(self.root, "out", "icons.ttf")
        run = subprocess.run([sys.executable, TOOL, "--font", FONT, "--src", os.path.join(self.root, "src"),
                              "--extra", os.path.join(self.root, "icon-names.txt"), "--out", out,
                              "--depfile", out + ".d"], capture_output=True, text=True)
        data = None
        if run.returncode == 0:
            with open(out, "rb") as f:
                data = f.read()
        return run, data

    def test_keeps_the_named_icons_their_axes_and_fill_and_nothing_else(self):
        self.write("src/index.html", '<span class="m3-icon" aria-hidden="true">flight</span>\n')
        self.write("src/views/pick.js", 'const rows = [{ symbol: "home" }, ["search", "Find"]];\n'
                                        'const mapped = list.map((x) => x);\n')
        self.write("src/app.css", '.more::after { content: "expand_more"; }\n')
        self.write("icon-names.txt", "# built from pieces\nbattery_full\n")
        run, data = self.cut()
        self.assertEqual(run.returncode, 0, run.stderr)
        font = TTFont(io.BytesIO(data))
        drawn = cut_icons.icon_names(font)
        for name in ["flight", "home", "search", "expand_more", "battery_full", "map"]:
            self.assertIn(name, drawn)
        for name in ["settings", "delete", "flight_land"]:
            self.assertNotIn(name, drawn)
        self.assertEqual([a.axisTag for a in font["fvar"].axes], ["FILL", "GRAD", "opsz", "wght"])
        filled = font["GSUB"].table.LookupList.Lookup[1].SubTable[0].mapping
        self.assertIn(drawn["home"], filled)
        self.assertLess(len(data), os.path.getsize(FONT) // 20)
        self.assertEqual(self.cut()[1], data)

    def test_fails_naming_an_icon_the_font_lacks_and_where_it_stands(self):
        cases = [
            ("src/main.js", 'b.append(icon("fligth", true));\n', "src/main.js:1"),
            ("src/menu.js", 'const item = {\n  symbol: "hom",\n};\n', "src/menu.js:2"),
            ("src/index.html", '<p>\n<span class="material-symbols-rounded">serch</span>\n', "src/index.html:2"),
            ("icon-names.txt", "# pieces\nbatery_full\n", "icon-names.txt:2"),
        ]
        for rel, text, where in cases:
            with self.subTest(rel=rel):
                self.write(rel, text)
                run, _ = self.cut()
                self.assertEqual(run.returncode, 1)
                self.assertIn(where, run.stderr)
                self.assertIn("not an icon", run.stderr)
                os.remove(os.path.join(self.root, rel))
                self.write("icon-names.txt", "")


if __name__ == "__main__":
    unittest.main()
