"""The add-on's reading of Orvana PRO's result, without Blender: a good
manifest is taken with its files resolved, and each hostile one is refused
before anything would change.
    python3 addon_manifest_test.py REPO"""
import copy
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(sys.argv.pop(1), "blender", "orvana_link"))
import result  # noqa: E402  (result.py needs no Blender)


class ManifestTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.folder = os.path.join(self.tmp.name, "req")
        os.mkdir(self.folder, 0o700)
        self.request = os.path.join(self.folder, "request.ovbr")
        self.texture = os.path.join(self.tmp.name, "wood.png")
        open(self.texture, "wb").write(b"png")
        open(os.path.join(self.folder, "mask.png"), "wb").write(b"png")
        open(os.path.join(self.tmp.name, "secret.png"), "wb").write(b"png")
        open(os.path.join(self.folder, "request.result.bin"), "wb").write(bytes(2 * 24 + 2))
        self.good = {
            "format": "orvana-blender-result", "version": 1, "data": "request.result.bin", "faces": 2,
            "meshes": [{"name": "Crate", "uvMap": "UVMap", "firstFace": 0, "faceCount": 2}],
            "kind": "layers",
            "layers": [{"name": "Wood", "texture": self.texture, "alpha": "mask.png", "opacity": 0.5,
                        "tileU": True, "tileV": False, "uv": {"offset": 0, "faces": 2},
                        "mask": {"offset": 48, "faces": 2}},
                       {"name": "Plain", "texture": self.texture, "alpha": "", "opacity": 1,
                        "tileU": False, "tileV": False, "uv": {"offset": 0, "faces": 2}, "mask": None}],
        }

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, doc):
        text = doc if isinstance(doc, str) else json.dumps(doc)
        open(os.path.join(self.folder, "request.result.json"), "w").write(text)

    def test_a_good_manifest_resolves_its_files_and_empty_alpha_means_none(self):
        self.write(self.good)
        doc = result.read_manifest(self.request)
        wood, plain = doc["layers"]
        self.assertEqual(wood["alpha"], os.path.realpath(os.path.join(self.folder, "mask.png")))
        self.assertIsNone(plain["alpha"])
        self.assertTrue(wood["tile"])
        self.assertEqual(wood["mask"], 48)

    def test_hostile_manifests_are_refused(self):
        def edit(fn):
            doc = copy.deepcopy(self.good)
            fn(doc)
            return doc
        cases = {
            "missing": None,
            "not json": "{'format': __import__('os').system('true')}",
            "not an object": [1, 2],
            "another format": edit(lambda d: d.update(format="x")),
            "a texture outside the folder, relative": edit(lambda d: d["layers"][0].update(texture="../secret.png")),
            "a relative texture that does not exist": edit(lambda d: d["layers"][0].update(texture="gone.png")),
            "an absolute texture that does not exist": edit(lambda d: d["layers"][0].update(texture="/no/such.png")),
            "an alpha outside the folder": edit(lambda d: d["layers"][0].update(alpha="../secret.png")),
            "a side file in another folder": edit(lambda d: d.update(data="../request.result.bin")),
            "a side file given as a path": edit(lambda d: d.update(data=self.texture)),
            "coordinates beyond the side file": edit(lambda d: d["layers"][0]["uv"].update(offset=8)),
            "a mask beyond the side file": edit(lambda d: d["layers"][0]["mask"].update(offset=49)),
            "coordinates for fewer faces": edit(lambda d: d["layers"][0]["uv"].update(faces=1)),
            "a negative offset": edit(lambda d: d["layers"][0]["uv"].update(offset=-24)),
            "an opacity above 1": edit(lambda d: d["layers"][0].update(opacity=1.5)),
            "an opacity that is text": edit(lambda d: d["layers"][0].update(opacity="1")),
            "a face run past the model": edit(lambda d: d["meshes"][0].update(faceCount=3)),
            "a boolean face count": edit(lambda d: d.update(faces=True)),
            "no layers": edit(lambda d: d.update(layers=[])),
            "an unknown kind": edit(lambda d: d.update(kind="script")),
            "a map for an unknown mesh": edit(lambda d: d.update(kind="map", uv=None,
                                                               maps=[{"file": self.texture, "mesh": 1}])),
        }
        for what, doc in cases.items():
            with self.subTest(what):
                path = os.path.join(self.folder, "request.result.json")
                if doc is None:
                    if os.path.exists(path):
                        os.unlink(path)
                else:
                    self.write(doc)
                with self.assertRaises(result.ResultError):
                    result.read_manifest(self.request)

    def test_remove_request_leaves_files_it_did_not_make(self):
        self.write(self.good)
        open(self.request, "wb").write(b"OVBR")
        result.remove_request(self.request)
        self.assertEqual(sorted(os.listdir(self.folder)), ["mask.png"])


if __name__ == "__main__":
    unittest.main()
