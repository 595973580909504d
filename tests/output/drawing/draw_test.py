"""End-to-end tests of the drawing files: kavlo draws the example devices,
an independent reader (meshio) reads the .vtu files back, and headless
Chromium renders an .svg whose pixels must show the deflected tip.

Usage: draw_test.py KAVLO SOURCE_DIR [CHROMIUM]
"""
import math
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import meshio
import numpy as np

import png

KAVLO, SOURCE = sys.argv[1], sys.argv[2]
CHROMIUM = sys.argv[3] if len(sys.argv) > 3 else None
HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = ["cantilever.net", "frame3d.net", "gap_plate.net", "comb.net"]
BEAM_POINTS, BEAM_FACES = 40, 38


def run_kavlo(script, folder):
    """Runs the script text in folder; returns (stdout, error lines)."""
    path = os.path.join(folder, "run.lua")
    with open(path, "w") as f:
        f.write('dofile("%s")\n' % os.path.join(HERE, "solve.lua") + script)
    env = dict(os.environ, KAVLO_LUA_PATH=os.path.join(SOURCE, "examples") + ":" +
               os.path.join(SOURCE, "lib"))
    done = subprocess.run([KAVLO, path], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, check=True)
    errors = [l[len("error: "):] for l in done.stderr.splitlines() if l.startswith("error: ")]
    return done.stdout, errors


def parse_dump(text):
    """Node positions and element models from the mesh's text dump."""
    nodes = [[float(v) for v in m.group(1).split(",")]
             for m in re.finditer(r"^\d+: \S+ = \[([^\]]*)\]$", text, re.M)]
    models = re.findall(r"^element \{\n  model = '([^']*)'", text, re.M)
    return np.array(nodes), models


def end_faces(mesh, nodes, tol):
    """Per node, the mean displacement of every quadrilateral whose centre
    lies on that node (the tube's end faces)."""
    quads = mesh.cells_dict["quad"]
    centres = mesh.points[quads].mean(axis=1)
    moves = mesh.point_data["displacement"][quads].mean(axis=1)
    found = {}
    for n, p in enumerate(nodes):
        at = np.linalg.norm(centres - p, axis=1) < tol
        if at.any():
            found[n] = moves[at]
    return found


class VtuExamples(unittest.TestCase):
    """Every example device, drawn at rest and at its linear static state."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        script = ""
        for name in EXAMPLES:
            script += ('m = nel_load("%s") m.print() print("END") m.draw("%s.rest.vtu")\n'
                       'x = linear_state(m) m.draw("%s.vtu", x) x.free() m.free()\n'
                       % (name, name, name))
        out, errors = run_kavlo(script, cls.tmp.name)
        assert not errors, errors
        cls.dumps = dict(zip(EXAMPLES, out.split("END\n")))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def read(self, name):
        return meshio.read(os.path.join(self.tmp.name, name), file_format="vtu")

    def test_counts_and_cell_data(self):
        for name in EXAMPLES:
            with self.subTest(device=name):
                _, models = parse_dump(self.dumps[name])
                beams = [e + 1 for e, m in enumerate(models) if m.startswith("beam")]
                self.assertTrue(beams)
                mesh = self.read(name + ".rest.vtu")
                self.assertEqual(len(mesh.points), BEAM_POINTS * len(beams))
                self.assertEqual(list(mesh.cells_dict), ["quad"])
                self.assertEqual(len(mesh.cells_dict["quad"]), BEAM_FACES * len(beams))
                element = mesh.cell_data_dict["element"]["quad"]
                self.assertEqual(sorted(set(element)), beams)
                self.assertTrue(all(np.count_nonzero(element == e) == BEAM_FACES for e in beams))
                code = {v[0]: k for k, v in mesh.field_data.items()}
                model = mesh.cell_data_dict["model"]["quad"]
                self.assertTrue(all(code[c] == models[e - 1] for c, e in zip(model, element)))
                self.assertFalse(mesh.point_data["displacement"].any())

    def test_displacements_follow_the_nodes(self):
        # Both tube ends meeting at a node move with that node.
        for name in EXAMPLES:
            with self.subTest(device=name):
                nodes, _ = parse_dump(self.dumps[name])
                rest, mesh = self.read(name + ".rest.vtu"), self.read(name + ".vtu")
                np.testing.assert_array_equal(rest.points, mesh.points)
                size = np.ptp(mesh.points, axis=0).max()
                faces = end_faces(mesh, nodes, 1e-5 * size)
                self.assertTrue(faces)
                scale = np.abs(mesh.point_data["displacement"]).max()
                self.assertGreater(scale, 0.0)
                for f in faces.values():
                    np.testing.assert_allclose(f, np.broadcast_to(f[0], f.shape), atol=1e-9 * scale)

    def test_cantilever_tip_deflection(self):
        # Four cubic beam elements are exact at the nodes for a tip load:
        # deflection F L^3 / (3 E I), no axial motion. The residual adds
        # the load with its sign, so the state where it vanishes moves
        # against the load.
        F, L, E, w, h = 1e-6, 100e-6, 165e9, 2e-6, 2e-6
        delta = -F * L ** 3 / (3 * E * w * h ** 3 / 12)
        nodes, _ = parse_dump(self.dumps["cantilever.net"])
        faces = end_faces(self.read("cantilever.net.vtu"), nodes, 1e-9)
        np.testing.assert_allclose(faces[len(nodes) - 1][0], [0, delta, 0], atol=1e-9 * abs(delta))
        np.testing.assert_allclose(faces[0][0], [0, 0, 0], atol=1e-12)


class SvgPicture(unittest.TestCase):
    """The cantilever at its linear static state as an SVG picture."""
    F, L, E, I = 1e-6, 100e-6, 165e9, 2e-6 * (2e-6) ** 3 / 12

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.delta = -cls.F * cls.L ** 3 / (3 * cls.E * cls.I)  # against the load, as above
        out, errors = run_kavlo(
            'm = nel_load("cantilever.net") x = linear_state(m)\n'
            'm.draw("scaled.svg", x, {scale = 5, title = "Tip & <load>"})\n'
            'm.draw("auto.svg", x) m.draw("side.svg", x, {view = {0, -1, 0}})\n'
            'x.free() m.free()\n', cls.tmp.name)
        assert not errors, errors

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def parse(self, name):
        return ET.parse(os.path.join(self.tmp.name, name)).getroot()

    def mapping(self, root):
        device = root.find(".//{*}g[@id='device']")
        a, b, c, d, e, f = (float(v) for v in device.get("data-metres-to-pixels").split())
        return lambda x, y: (a * x + c * y + e, b * x + d * y + f)

    def test_legend_title_and_magnification(self):
        root = self.parse("scaled.svg")
        self.assertEqual(root.find("{*}text[@id='title']").text, "Tip & <load>")
        legend = "".join(root.find(".//{*}g[@id='legend']").itertext())
        self.assertIn("\u00d7 5", legend)
        self.assertRegex(legend, r"\de-05 m")
        auto = float(self.parse("auto.svg").find(".//{*}g[@id='deformed']").get("data-magnification"))
        # the largest drawn displacement becomes about a tenth of the length
        self.assertTrue(0.04 * self.L <= auto * abs(self.delta) <= 0.1 * self.L, auto)

    def test_side_view_shows_no_deflection(self):
        # Seen along -y, the tip load moves nothing up or down the picture.
        root = self.parse("side.svg")
        to_px = self.mapping(root)
        nodes = root.findall(".//{*}g[@id='nodes']/{*}circle")
        ys = [float(c.get("cy")) for c in nodes]
        self.assertAlmostEqual(max(ys), min(ys), places=3)
        self.assertAlmostEqual(ys[0], to_px(0.0, 0.0)[1], places=3)

    @unittest.skipUnless(CHROMIUM, "no chromium")
    def test_rendered_tip_is_where_the_state_puts_it(self):
        root = self.parse("scaled.svg")
        to_px = self.mapping(root)
        width, height = int(float(root.get("width"))), math.ceil(float(root.get("height")))
        shot = os.path.join(self.tmp.name, "scaled.png")
        subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
                        "--screenshot=" + shot, "--window-size=%d,%d" % (width, height),
                        "file://" + os.path.join(self.tmp.name, "scaled.svg")],
                       capture_output=True, check=True, timeout=120)
        w, h, rows = png.read(shot)

        def red_near(px, py, r):
            hits = [(x, y) for y in range(max(0, int(py - r)), min(h, int(py + r) + 1))
                    for x in range(max(0, int(px - r)), min(w, int(px + r) + 1))
                    if rows[y][x][0] > 150 and rows[y][x][1] < 80 and rows[y][x][2] < 80]
            return hits

        tip = to_px(self.L, 5 * self.delta)
        hits = red_near(*tip, 8)
        self.assertTrue(hits, "no node mark near the deflected tip")
        cx = sum(x for x, _ in hits) / len(hits) + 0.5
        cy = sum(y for _, y in hits) / len(hits) + 0.5
        self.assertLess(math.hypot(cx - tip[0], cy - tip[1]), 1.5)
        self.assertFalse(red_near(*to_px(self.L, 0.0), 4), "a node mark at the undeformed tip")


class Series(unittest.TestCase):
    """drawseries: one .vtu per state and a collection naming them."""

    def test_collection_of_scaled_states(self):
        with tempfile.TemporaryDirectory() as tmp:
            os.mkdir(os.path.join(tmp, "out"))
            _, errors = run_kavlo('use("draw.lua") m = nel_load("cantilever.net")\n'
                                  'x = linear_state(m) y = x + x\n'
                                  'drawseries(m, "out/steps", {x, y}, {0.5, 1})\n'
                                  'x.free() y.free() m.free()\n', tmp)
            self.assertEqual(errors, [])
            tmp = os.path.join(tmp, "out")
            self.assertEqual(sorted(os.listdir(tmp)), ["steps.pvd", "steps_1.vtu", "steps_2.vtu"])
            root = ET.parse(os.path.join(tmp, "steps.pvd")).getroot()
            self.assertEqual(root.get("type"), "Collection")
            sets = root.findall("./Collection/DataSet")
            self.assertEqual([(d.get("timestep"), d.get("file")) for d in sets],
                             [("0.5", "steps_1.vtu"), ("1", "steps_2.vtu")])
            first, second = (meshio.read(os.path.join(tmp, d.get("file"))) for d in sets)
            # a planar beam's drawing is linear in its end values
            np.testing.assert_allclose(second.point_data["displacement"],
                                       2 * first.point_data["displacement"], rtol=1e-12, atol=1e-20)
            self.assertGreater(np.abs(first.point_data["displacement"]).max(), 0.0)


    def test_collection_that_cannot_be_written(self):
        with tempfile.TemporaryDirectory() as tmp:
            os.mkdir(os.path.join(tmp, "taken.pvd"))
            _, errors = run_kavlo('use("draw.lua") m = nel_load("cantilever.net")\n'
                                  'dostring("drawseries(m, \'taken\', {})") m.free()\n', tmp)
            self.assertEqual(len(errors), 1)
            self.assertTrue(errors[0].startswith("Cannot write taken.pvd: "), errors)
            self.assertEqual(sorted(os.listdir(tmp)), ["run.lua", "taken.pvd"])


class Files(unittest.TestCase):
    """Whole files under the given name, or none."""

    def test_example_picture_script(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(SOURCE, "examples", "picture.lua")) as f:
                _, errors = run_kavlo(f.read(), tmp)
            self.assertEqual(errors, [])
            title = ET.parse(os.path.join(tmp, "cantilever.svg")).getroot().find("{*}text[@id='title']")
            self.assertEqual(title.text, "Cantilever under a tip load")
            self.assertEqual(len(meshio.read(os.path.join(tmp, "cantilever.vtu")).points), 4 * BEAM_POINTS)

    def test_failed_write_leaves_nothing_and_success_replaces(self):
        with tempfile.TemporaryDirectory() as tmp:
            os.mkdir(os.path.join(tmp, "taken.vtu"))
            with open(os.path.join(tmp, "old.svg"), "w") as f:
                f.write("old")
            os.umask(0o022)
            _, errors = run_kavlo('m = nel_load("cantilever.net")\n'
                                  'dostring("m.draw(\'taken.vtu\')") m.draw("old.svg") m.free()\n',
                                  tmp)
            self.assertEqual(errors, ["Cannot write taken.vtu: Is a directory"])
            self.assertEqual(sorted(os.listdir(tmp)), ["old.svg", "run.lua", "taken.vtu"])
            self.assertEqual(os.listdir(os.path.join(tmp, "taken.vtu")), [])
            ET.parse(os.path.join(tmp, "old.svg"))
            self.assertEqual(os.stat(os.path.join(tmp, "old.svg")).st_mode & 0o777, 0o644)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
