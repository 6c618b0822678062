#!/usr/bin/env python3
"""Generates a program's registration unit from the TARN_GUEST_ macros of its sources.

The unit defines PPCFuncMappings (one entry per registered guest address, strictly ascending,
ended by {0, nullptr}; a typed routine's entry also points to the typed side its macro defines),
PPCImageConfig and <app>_RegisterFunctions, which hands the registrar the same entries in the
same order, and one tarn_registered_<symbol> per registration: the macros refer
to it, so that a registration this generator did not read fails the link. Routines without a
console address get the slots past the end of code, in the order of their names; past those slots
the resolver serves them. A duplicate or
out-of-range address fails the build here, with the file and line of each offending macro.

The unit is rewritten only when its text changes, so that an edit elsewhere in a source rebuilds
nothing.
"""

import argparse
import re
import sys
from dataclasses import dataclass
from pathlib import Path

# The title's image as the runtime has it (the unit checks these against the runtime's constants).
CODE_BASE = 0x820C0000
CODE_SIZE = 0x506ECC
IMAGE_BASE = 0x82000000
IMAGE_SIZE = 0x950000
SYNTHETIC_BASE = CODE_BASE + CODE_SIZE
SYNTHETIC_SLOTS = 0x10000 // 4
IMPORT_THUNK_FIRST = 0x825B5C04
IMPORT_THUNK_LAST = 0x825B6604
IMPORT_THUNK_STRIDE = 16
ENTRY_POINT = 0x82402660
# Routines past the synthetic slots take addresses after them, up to the end of the image; the
# indirect-call table does not cover them, so the resolver serves them.
OVERFLOW_END = IMAGE_BASE + IMAGE_SIZE

MACRO = re.compile(r"\bTARN_GUEST_(FUNCTION_POSITIONAL|FUNCTION|ENTRY|IMPORT)\b")
ARGUMENTS = re.compile(r"\s*\(([^()]*)\)")
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
HEX_DIGITS = re.compile(r"^[0-9A-F]{8}$")


@dataclass
class Registration:
    kind: str  # "function", "entry" or "import"
    name: str  # the typed routine, or the export for an import
    digits: str | None  # the eight hex digits of a known address
    path: str
    line: int
    address: int | None = None

    @property
    def symbol(self):
        if self.kind == "entry":
            return "xstart"
        if self.kind == "import":
            return f"__imp__{self.name}"
        if self.digits is not None:
            return f"sub_{self.digits}"
        return f"tarn_guest_{self.name}"

    @property
    def where(self):
        return f"{self.path}:{self.line}"


class Errors:
    def __init__(self):
        self.messages = []

    def add(self, where, message):
        self.messages.append(f"{where}: error: {message}")


def strip_comments_and_literals(text):
    """Blanks comments, string and character literals and preprocessor lines, keeping newlines,
    so that a macro's name in a comment, a string or its own #define is not a registration."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # A directive, with its backslash-continued lines.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append("\n")
                    i += 2
                    continue
                i += 1
            continue
        if c == "\n":
            out.append(c)
            line_start = True
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
            continue
        raw = re.match(r'R"([^()\\\s]{0,16})\(', text[i:i + 20]) if c == "R" else None
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            end = text.find(close, i + raw.end())
            end = n if end < 0 else end + len(close)
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
            continue
        # A quote after a digit or letter is a digit separator (0x8000'0000), not a literal.
        if c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j, n)
            end = j + 1 if j < n and text[j] == c else j  # an unclosed literal ends at its line
            out.append(" " * (end - i))
            i = end
            continue
        out.append(c)
        i += 1
    return "".join(out)


def scan(path, errors):
    try:
        text = Path(path).read_text(encoding="utf-8", errors="replace")
    except OSError as e:
        errors.add(path, f"cannot read the source: {e.strerror}")
        return []
    code = strip_comments_and_literals(text)
    found = []
    line, counted = 1, 0  # the line of the match, counted on from the previous one
    for match in MACRO.finditer(code):
        line += code.count("\n", counted, match.start())
        counted = match.start()
        where = f"{path}:{line}"
        macro = "TARN_GUEST_" + match.group(1)
        args = ARGUMENTS.match(code, match.end())
        if not args:
            errors.add(where, f"{macro} needs its arguments in one pair of parentheses")
            continue
        parts = [p.strip() for p in args.group(1).split(",")]
        kind = {"FUNCTION": "function", "FUNCTION_POSITIONAL": "function", "ENTRY": "entry", "IMPORT": "import"}[
            match.group(1)]
        expected = {"function": (1, 2), "entry": (1,), "import": (2,)}[kind]
        if len(parts) not in expected or not all(parts):
            errors.add(where, f"{macro}({args.group(1).strip()}): wrong number of arguments")
            continue
        if not IDENTIFIER.match(parts[0]):
            errors.add(where, f"{macro}: '{parts[0]}' is not an unqualified name; use the macro in the "
                              "routine's namespace")
            continue
        digits = parts[1] if len(parts) == 2 else None
        if digits is not None and not HEX_DIGITS.match(digits):
            errors.add(where, f"{macro}({parts[0]}, {digits}): write the address as the eight upper-case hex "
                              "digits of its sub_ name, as in 82123C10")
            continue
        found.append(Registration(kind, parts[0], digits, str(path), line))
    return found


def check_address(r, errors):
    if r.kind == "entry":
        r.address = ENTRY_POINT
        return
    if r.digits is None:
        return
    a = int(r.digits, 16)
    if r.kind == "import":
        if not (IMPORT_THUNK_FIRST <= a <= IMPORT_THUNK_LAST and (a - IMPORT_THUNK_FIRST) % IMPORT_THUNK_STRIDE == 0):
            errors.add(r.where, f"import {r.name} at 0x{a:08X}: not an import thunk (0x{IMPORT_THUNK_FIRST:08X} to "
                                f"0x{IMPORT_THUNK_LAST:08X}, {IMPORT_THUNK_STRIDE} bytes apart)")
            return
    elif not (CODE_BASE <= a < CODE_BASE + CODE_SIZE) or a % 4:
        errors.add(r.where, f"{r.name} at sub_{r.digits}: not a function address inside the code "
                            f"(0x{CODE_BASE:08X} to 0x{CODE_BASE + CODE_SIZE - 4:08X}, 4-byte aligned)")
        return
    elif IMPORT_THUNK_FIRST <= a < IMPORT_THUNK_LAST + IMPORT_THUNK_STRIDE:
        errors.add(r.where, f"{r.name} at sub_{r.digits}: an import thunk; register the export with "
                            "TARN_GUEST_IMPORT")
        return
    elif a == ENTRY_POINT:
        errors.add(r.where, f"{r.name} at sub_{r.digits}: the entry point; register it with TARN_GUEST_ENTRY")
        return
    r.address = a


def assign(registrations, errors):
    """Checks the registrations and gives each an address; returns them in ascending order."""
    for r in registrations:
        check_address(r, errors)
    # One address variable per routine name, one thunk per export.
    by_name = {}
    for r in registrations:
        key = (r.kind == "import", r.name)
        if key in by_name:
            what = "export" if r.kind == "import" else "routine"
            errors.add(r.where, f"{what} {r.name} is registered twice (first at {by_name[key].where})")
        else:
            by_name[key] = r
    synthetic = sorted((r for r in registrations if r.kind == "function" and r.digits is None), key=lambda r: r.name)
    address = SYNTHETIC_BASE
    for r in synthetic:
        if address >= OVERFLOW_END:
            errors.add(r.where, f"{r.name}: no guest address left past the end of code")
            break
        r.address = address
        address += 4
    placed = [r for r in registrations if r.address is not None]
    by_address = {}
    for r in placed:
        if r.address in by_address:
            first = by_address[r.address]
            errors.add(r.where, f"{r.symbol} at 0x{r.address:08X}: the address is registered twice "
                                f"(first by {first.name} at {first.where})")
        else:
            by_address[r.address] = r
    return sorted(by_address.values(), key=lambda r: r.address)


def typed_argument(r):
    """The mapping's typed side: typed routines have one, the entry point and imports do not."""
    return f", &tarn_typed_{r.symbol}" if r.kind == "function" else ""


def render(app_name, table):
    lines = [
        "// Generated by tools/gen_registration/gen_registration.py from the TARN_GUEST_ macros of the",
        "// program's sources. Do not edit: change the registrations in the sources.",
        "#include <cstdint>",
        "",
        '#include "orvix/registration/guest_function.h"',
        '#include "orvix/registration/module.h"',
        "",
        f"static_assert(orvix::ppc::kCodeBase == 0x{CODE_BASE:08X} && orvix::ppc::kCodeSize == 0x{CODE_SIZE:X} &&",
        f"              orvix::ppc::kImageBase == 0x{IMAGE_BASE:08X} && orvix::ppc::kImageSize == 0x{IMAGE_SIZE:X} &&",
        f"              tarn::bridge::kSyntheticCodeBase == 0x{SYNTHETIC_BASE:08X} &&",
        f"              tarn::bridge::kSyntheticSlotCount == {SYNTHETIC_SLOTS} &&",
        f"              tarn::bridge::kImportThunkFirst == 0x{IMPORT_THUNK_FIRST:08X} &&",
        f"              tarn::bridge::kImportThunkLast == 0x{IMPORT_THUNK_LAST:08X} &&",
        f"              tarn::bridge::kImportThunkStride == {IMPORT_THUNK_STRIDE} &&",
        f"              tarn::bridge::kEntryPointAddress == 0x{ENTRY_POINT:08X},",
        '              "the generator places routines by the runtime\'s image constants");',
        "",
        'extern "C" {',
    ]
    for r in table:
        lines.append(f"void {r.symbol}(PPCContext& ctx, uint8_t* base);")
    typed = [r for r in table if r.kind == "function"]
    for r in typed:
        # The typed side of the adapter, which its macro defines.
        lines.append(f"extern const TypedRoutine tarn_typed_{r.symbol};")
    if table:
        lines.append("")
    for r in table:
        # The mark that the registration was read here: its macro refers to it.
        lines.append(f"extern const char tarn_registered_{r.symbol};")
        lines.append(f"const char tarn_registered_{r.symbol} = 0;")
    synthetic = [r for r in table if r.kind == "function" and r.digits is None]
    if synthetic:
        lines.append("")
    for r in synthetic:
        lines.append(f"extern const uint32_t tarn_guest_address_{r.name};")
        lines.append(f"const uint32_t tarn_guest_address_{r.name} = 0x{r.address:08X};")
    lines += ["", "const FuncMappingEntry PPCFuncMappings[] = {"]
    lines += [f"    {{0x{r.address:08X}, {r.symbol}{typed_argument(r)}}}," for r in table]
    lines += [
        "    {0, nullptr},",
        "};",
        "",
        "const PPCImageInfo PPCImageConfig = {orvix::ppc::kCodeBase,  orvix::ppc::kCodeSize, orvix::ppc::kImageBase,",
        "                                     orvix::ppc::kImageSize, PPCFuncMappings,        0,",
        "                                     nullptr};",
        "",
        f"void {app_name}_RegisterFunctions(orvix::runtime::IModuleRegistrar* registrar);",
        f"void {app_name}_RegisterFunctions([[maybe_unused]] orvix::runtime::IModuleRegistrar* registrar) {{",
    ]
    lines += [f"  registrar->RegisterTypedFunction(0x{r.address:08X}, {r.symbol}, tarn_typed_{r.symbol});"
              if r.kind == "function" else f"  registrar->RegisterFunction(0x{r.address:08X}, {r.symbol});"
              for r in table]
    lines += ["}", "}", ""]
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app-name", default="tarnbrumo")
    parser.add_argument("--output", required=True, type=Path)
    parser.add_argument("--sources-file", type=Path, help="a file naming one source per line")
    parser.add_argument("sources", nargs="*")
    args = parser.parse_args(argv)
    if not IDENTIFIER.match(args.app_name):
        parser.error(f"--app-name {args.app_name!r} is not an identifier")

    sources = list(args.sources)
    if args.sources_file:
        sources += [s for s in args.sources_file.read_text(encoding="utf-8").splitlines() if s.strip()]
    errors = Errors()
    registrations = []
    for source in dict.fromkeys(sources):  # each file once, in the given order
        registrations += scan(source, errors)
    table = assign(registrations, errors)
    if errors.messages:
        print("\n".join(errors.messages), file=sys.stderr)
        return 1

    text = render(args.app_name, table)
    if not args.output.exists() or args.output.read_text(encoding="utf-8") != text:
        args.output.parent.mkdir(parents=True, exist_ok=True)
        args.output.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
