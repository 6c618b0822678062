#!/usr/bin/env python3
"""Writes the seeds of native_call_fuzz (layout in tests/game/natives/fuzz/native_call_input.h).

Each call names its native by the id the native table gives it (game/app/native_build_rows.inc),
so that a seed keeps calling the same native however the list of natives grows. The argument
words follow the native's own signature, as tools/fuzz/native_list.py reads it from its source.

Usage: native_call_seeds.py <source root> <output folder>
"""

import random
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import native_list  # noqa: E402

# ArgumentKind, in the order native_call_input.h declares it.
KINDS = ["raw", "small", "unmapped", "read_only", "scratch", "at_seam", "wrong_kind", "odd_float", "huge_count",
         "plain_float", "current_object", "zero", "heap_block", "freed_block", "block_edge", "top_of_memory",
         "object_part"]
KIND = {name: i for i, name in enumerate(KINDS)}
WORD_RESULT = 5
FLOAT_RESULT = 6
ONE = 0x3F800000


def table_ids(root):
    ids = {}
    for m in re.finditer(r"TARN_NATIVE\((\d+),\s*(\w+)\)", (root / "game/app/native_build_rows.inc").read_text()):
        ids.setdefault(m.group(2), int(m.group(1)))
    return ids


def signatures(root):
    errors = []
    found = {}
    for source in sorted((root / "game/natives").glob("*.cpp")):
        for name, code, is_float in native_list.natives_of(source, errors):
            found.setdefault(name, (code, is_float))
    return found


def arity(code):
    return next(n for n in range(7) if code >= 128 - (2 << n)) if code < 127 else 0


class Seeds:
    def __init__(self, root):
        self.ids = table_ids(root)
        self.signatures = signatures(root)

    def call(self, name, *args):
        """args: (kind name, value) per argument word; missing ones are zero words."""
        code, is_float = self.signatures[name]
        out = bytearray(self.ids[name].to_bytes(2, "big"))
        out += bytes([0, FLOAT_RESULT if is_float else WORD_RESULT])
        for k in range(arity(code)):
            kind, value = args[k] if k < len(args) else ("zero", 0)
            out += bytes([KIND[kind]]) + (value & 0xFFFFFFFF).to_bytes(4, "big")
        return bytes(out)

    def random_calls(self, rng, count):
        names = sorted(n for n in self.signatures if n in self.ids)
        out = b""
        for _ in range(count):
            name = rng.choice(names)
            n = arity(self.signatures[name][0])
            out += self.call(name, *[(rng.choice(KINDS), rng.getrandbits(32)) for _ in range(n)])
        return out


# Natives that write a vector through their first argument and read only the current object.
OUT_VECTOR_NATIVES = ["NativeAnimHolderGetVectorA", "NativeAnimHolderGetVectorB", "NativeShapeGetPoint96",
                      "NativeObjectGetSavedPosition", "NativeShapeGetMin", "NativeShapeGetMax",
                      "NativeShapeGetVector64", "NativeShapeGetVector80", "NativeBoundsGetCentre",
                      "NativeObjectGetLevelRecordExtent"]
HOSTILE = ["unmapped", "read_only", "freed_block", "at_seam", "block_edge", "top_of_memory", "object_part"]


def main():
    root, folder = Path(sys.argv[1]), Path(sys.argv[2])
    s = Seeds(root)
    seeds = {
        "vec3_across_seam": s.call("NativeVec3Set", ("at_seam", 0x18), ("raw", ONE), ("raw", ONE), ("raw", ONE)) +
        s.call("NativeVec3Cross", ("scratch", 0), ("at_seam", 0x18), ("at_seam", 0x14)),
        "aim_unmapped": s.call("NativeNodeAimTwoAxes", ("small", 2), ("small", 0x23), ("unmapped", 0),
                               ("unmapped", 0), ("raw", ONE), ("small", 1)),
        "forged_addresses": s.call("NativeSendSignal", ("small", 0x10), ("small", 1), ("wrong_kind", 2)) +
        s.call("NativePostRequestKind5", ("small", 0x10), ("small", 1), ("small", 2), ("raw", ONE), ("small", 3)) +
        s.call("NativeEntryAdd", ("small", 0x40), ("small", 2)) +
        s.call("NativeMemReadVec3", ("read_only", 0), ("zero", 0)),
        "matrix_into_block_edges": s.call("NativeMatrix44SetIdentity", ("block_edge", 0)) +
        s.call("NativeMatrix44SetIdentity", ("block_edge", 1)) + s.call("NativeMatrix44SetIdentity", ("freed_block", 0)) +
        s.call("NativeMatrix44Copy", ("scratch", 0), ("block_edge", 2)),
        "object_parts": s.call("NativeObjectSetMatrix", ("object_part", 0)) +
        s.call("NativeObjectSetMatrix", ("unmapped", 0)) + s.call("NativeObjectRemoveFromWorld", ("small", 1)) +
        s.call("NativeObjectCopyInPlace", ("current_object", 0), ("small", 1)),
        "anim_chain_root_turn": s.call("NativeAnimChainRootTurn", ("unmapped", 0), ("small", 1), ("raw", 0),
                                       ("raw", ONE)) +
        s.call("NativeAnimChainRootTurn", ("freed_block", 0), ("small", 1), ("raw", 0), ("raw", ONE)),
        "type_bits_twice": s.call("NativeObjectApplyTypeBits", ("raw", 0x00A00B1F), ("raw", 0)) +
        s.call("NativeObjectApplyTypeBits", ("raw", 0), ("raw", 0x40000A9F)),
        "odd_floats": s.call("NativeVec3Set", ("scratch", 0), ("odd_float", 0), ("odd_float", 1), ("odd_float", 2)) +
        s.call("NativeVec3Normalize", ("scratch", 0x10), ("scratch", 0)) +
        s.call("NativeObjectSetMatrix", ("scratch", 0)),
        "ray_to_the_seam": s.call("NativeRayHitAny", ("scratch", 0), ("at_seam", 0x20)) +
        s.call("NativeRayHitAny", ("scratch", 0), ("odd_float", 2)),
    }
    for kind in HOSTILE:
        seeds[f"out_vectors_{kind}"] = b"".join(s.call(n, (kind, 0x100 * i + 4)) for i, n in
                                               enumerate(OUT_VECTOR_NATIVES))
    rng = random.Random(0x251)
    for i in range(3):
        seeds[f"mixed_{i}"] = s.random_calls(rng, 12)
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for name, data in seeds.items():
        (folder / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
