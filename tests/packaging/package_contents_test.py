#!/usr/bin/env python3
"""What the Debian package and the install tree hold, as a desktop and a package manager read it.

Usage: package_contents_test.py SOURCE_DIR BUILD_DIR PACKAGE_DIR
PACKAGE_DIR is what make-package wrote: one .deb and its unpacked tree in root/.
"""
import configparser
import glob
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

SOURCE, BUILD, PACKAGE = (os.path.abspath(p) for p in sys.argv[1:4])
CONFIG = json.load(open(os.path.join(SOURCE, "desktop", "nerio.conf.json"), encoding="utf-8"))
IDENTIFIER = CONFIG["identifier"]
DEB = glob.glob(os.path.join(PACKAGE, "*.deb"))[0]
ROOT = os.path.join(PACKAGE, "root")
PREFIX = os.path.join(ROOT, "usr")


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def control_field(name):
    return run("dpkg-deb", "--field", DEB, name).stdout.strip()


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def tree_files(prefix):
    found = set()
    for folder, _, files in os.walk(prefix):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), prefix))
    return found


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


EXPECTED_FILES = {
    "bin/nerio",
    f"share/applications/{IDENTIFIER}.desktop",
    f"share/metainfo/{IDENTIFIER}.metainfo.xml",
    f"share/icons/hicolor/32x32/apps/{IDENTIFIER}.png",
    f"share/icons/hicolor/128x128/apps/{IDENTIFIER}.png",
    f"share/icons/hicolor/256x256/apps/{IDENTIFIER}.png",
}


class TheInstallTree(unittest.TestCase):
    def test_holds_the_program_its_entry_icons_and_metadata_and_nothing_else(self):
        self.assertEqual(tree_files(PREFIX), EXPECTED_FILES)
        self.assertEqual(os.listdir(ROOT), ["usr"])
        self.assertTrue(os.access(os.path.join(PREFIX, "bin", "nerio"), os.X_OK))

    def test_each_icon_is_the_size_of_its_folder(self):
        for size, source in [(32, "32x32.png"), (128, "128x128.png"), (256, "128x128@2x.png")]:
            with self.subTest(size=size):
                installed = os.path.join(PREFIX, f"share/icons/hicolor/{size}x{size}/apps/{IDENTIFIER}.png")
                self.assertEqual(png_size(installed), (size, size))
                with open(installed, "rb") as a, open(os.path.join(SOURCE, "desktop", "icons", source), "rb") as b:
                    self.assertEqual(a.read(), b.read(), f"{size}x{size} is not {source}")

    def test_the_desktop_entry_names_the_program_its_icon_and_its_window(self):
        entry = desktop_entry(os.path.join(PREFIX, f"share/applications/{IDENTIFIER}.desktop"))
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], CONFIG["product_name"])
        self.assertEqual(entry["Icon"], IDENTIFIER)
        self.assertEqual(entry["StartupWMClass"], IDENTIFIER)
        self.assertEqual(entry["Categories"], "Office;Finance;")
        self.assertTrue(os.path.isfile(os.path.join(PREFIX, "bin", entry["Exec"].split()[0])),
                        "the entry starts a program the tree does not hold")

    def test_the_desktop_entry_validates(self):
        path = os.path.join(PREFIX, f"share/applications/{IDENTIFIER}.desktop")
        result = run("desktop-file-validate", path)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("warning", (result.stdout + result.stderr).lower(), result.stdout + result.stderr)

    def test_the_appstream_metadata_validates_and_agrees_with_the_package_description(self):
        path = os.path.join(PREFIX, f"share/metainfo/{IDENTIFIER}.metainfo.xml")
        result = run("appstreamcli", "validate", "--no-net", "--explain", path)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        component = ET.parse(path).getroot()
        self.assertEqual(component.get("type"), "desktop-application")
        self.assertEqual(component.findtext("id"), IDENTIFIER)
        self.assertEqual(component.findtext("name"), CONFIG["product_name"])
        self.assertEqual(component.findtext("summary"), CONFIG["package"]["description"])
        self.assertEqual(component.findtext("launchable"), f"{IDENTIFIER}.desktop")
        releases = component.findall("releases/release")
        self.assertEqual(len(releases), 1)
        self.assertEqual(releases[0].get("version"), CONFIG["package"]["version"])
        self.assertRegex(releases[0].get("date"), r"^\d{4}-\d{2}-\d{2}$")
        self.assertTrue(component.findtext("project_license"))

    def test_notifications_name_a_desktop_entry_of_the_tree(self):
        # Notifications carry the identifier compiled into the program as their desktop-entry
        # hint: the installed executable's own identifier must name an installed entry.
        with open(os.path.join(PREFIX, "bin", "nerio"), "rb") as f:
            compiled = set(re.findall(rb'"identifier":\s*"([^"]+)"', f.read()))
        self.assertEqual(compiled, {IDENTIFIER.encode()})
        self.assertTrue(os.path.isfile(os.path.join(PREFIX, "share", "applications", f"{IDENTIFIER}.desktop")))

    def test_cmake_install_to_a_user_prefix_lays_the_same_tree(self):
        prefix = tempfile.mkdtemp(prefix="nerio-user-prefix-")
        try:
            result = run("cmake", "--install", BUILD, "--prefix", prefix)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(tree_files(prefix), EXPECTED_FILES)
            for name in EXPECTED_FILES - {"bin/nerio"}:
                with open(os.path.join(prefix, name), "rb") as a, open(os.path.join(PREFIX, name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)
        finally:
            shutil.rmtree(prefix)


class TheDebianPackage(unittest.TestCase):
    def test_is_named_and_versioned_as_the_package_description(self):
        self.assertEqual(control_field("Package"), CONFIG["product_name"].lower())
        self.assertEqual(control_field("Version"), CONFIG["package"]["version"])
        self.assertEqual(control_field("Architecture"), run("dpkg", "--print-architecture").stdout.strip())
        self.assertEqual(control_field("Description").splitlines()[0], CONFIG["package"]["description"])
        self.assertEqual(os.path.basename(DEB),
                         f"{control_field('Package')}_{control_field('Version')}_{control_field('Architecture')}.deb")

    def test_its_files_belong_to_root_and_no_one_else_may_change_them(self):
        # A file that its group or others may write, or a set-id program, would let a local user
        # change what every user of the machine runs.
        for line in run("dpkg-deb", "--contents", DEB).stdout.splitlines():
            mode, owner, *_, path = line.split()
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")
                self.assertNotIn("w", mode[5] + mode[8], mode)
                self.assertFalse(set(mode) & set("sStT"), mode)

    def test_depends_on_the_package_of_every_library_the_program_links(self):
        depends = {re.split(r"[\s(:]", alt.strip())[0]
                   for dep in control_field("Depends").split(",") for alt in dep.split("|")}
        program = os.path.join(PREFIX, "bin", "nerio")
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", run("readelf", "-d", program).stdout)
        self.assertTrue(needed)
        listed = run("ldd", program).stdout
        resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", listed, re.M))
        # The dynamic loader is listed by its path alone.
        resolved.update({os.path.basename(p): p for p in re.findall(r"^\s*(/\S+) \(", listed, re.M)})
        # Since the /usr merge a library has two paths, and dpkg knows it by one: ask for both
        # (one query: each takes a while).
        def known_paths(path):
            unmerged = [p for q in (path, os.path.realpath(path)) for p in (q, re.sub(r"^/usr/", "/", q))]
            return unmerged + ["/usr" + p for p in unmerged if not p.startswith("/usr/")]
        candidates = {library: known_paths(resolved[library]) for library in needed if library in resolved}
        owners = {}
        search = run("dpkg-query", "--search", *{p for paths in candidates.values() for p in paths})
        for line in search.stdout.splitlines():
            package, _, path = line.partition(": ")
            owners[path.strip()] = package.split(":")[0]
        for library in needed:
            with self.subTest(library=library):
                self.assertTrue(library in resolved, "the library does not resolve on this system")
                owner = next((owners[p] for p in candidates[library] if p in owners), None)
                self.assertIsNotNone(owner, f"no package owns {resolved[library]}")
                self.assertIn(owner, depends)

    def test_depends_on_the_libraries_the_program_opens_on_first_use(self):
        # The HTTPS client, the audio output and the MP3 decoder are opened when first needed,
        # so no dependency scan sees them: the package must still bring them in.
        depends = {re.split(r"[\s(:]", alt.strip())[0]
                   for dep in control_field("Depends").split(",") for alt in dep.split("|")}
        cache = run("ldconfig", "-p").stdout
        for soname in ("libcurl.so.4", "libSDL2-2.0.so.0", "libmpg123.so.0"):
            with self.subTest(library=soname):
                path = re.search(rf"^\s*{re.escape(soname)} \(.*x86-64.*\) => (\S+)", cache, re.M)
                self.assertIsNotNone(path, f"{soname} is not installed")
                real = os.path.realpath(path.group(1))
                queries = {real, re.sub(r"^/usr/", "/", real), path.group(1), re.sub(r"^/usr/", "/", path.group(1))}
                owner = run("dpkg-query", "--search", *queries).stdout.split(":")[0]
                self.assertIn(owner, depends)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
