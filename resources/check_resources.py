#!/usr/bin/env python3
"""check_resources.py EXE VERSION [--icon]: checks what a Windows program of this project carries besides its code.

- version information: FILEVERSION and PRODUCTVERSION from VERSION (such as 1.00), the product name, a
  description, and the internal and original file names matching the file's own name;
- the application manifest (resource type 24, id 1, the only one): run as invoker, common controls version 6,
  aware of the system's DPI and of long paths, Windows 7 to 11 named as supported, its own identity for x86-64;
- with --icon: the application icon, group 200, with 16 and 32 pixel images that are present;
- no link time stamp in the PE header (the release is reproducible);
- hardening: address space layout randomisation with relocations kept and 64-bit addresses (dynamic base, high
  entropy), data that never runs as code (no-execute);
- static imports of KERNEL32 and msvcrt only, the DLLs Windows always maps from the system folder: any other DLL
  a program imports is bound at start-up before its code can keep the DLL search to the system folder, and could
  come from the program's own folder;
- no ANSI file, path or command-line function named anywhere in the program (imported, delay-loaded or looked up):
  those take names in the ANSI code page, which turns a character it lacks into a look-alike or '?', and stop at
  260 characters; names go to the system through the wide (W) functions only.
Reads the PE file itself, so it needs nothing but Python. Exit code 0 when all is well, 1 with every problem
listed otherwise.
"""
import os
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
HARDENING = {0x0020: "high-entropy address space", 0x0040: "dynamic base", 0x0100: "no-execute"}
ALLOWED_IMPORTS = {"kernel32.dll", "msvcrt.dll"}
# Functions that take or give file names, paths or the command line in the ANSI code page: of KERNEL32, COMDLG32
# and SHELL32 (found by name anywhere, delay-loaded or looked up too), and of msvcrt (found among the imports).
ANSI_NAME_FUNCTIONS = [
    "CreateFileA", "OpenFile", "_lopen", "_lcreat", "MoveFileA", "MoveFileExA", "MoveFileWithProgressA",
    "ReplaceFileA", "CopyFileA", "CopyFileExA", "DeleteFileA", "GetFileAttributesA", "GetFileAttributesExA",
    "SetFileAttributesA", "GetFullPathNameA", "GetLongPathNameA", "GetShortPathNameA", "GetModuleFileNameA",
    "GetCommandLineA", "FindFirstFileA", "FindFirstFileExA", "FindNextFileA", "CreateDirectoryA",
    "CreateDirectoryExA", "RemoveDirectoryA", "GetCurrentDirectoryA", "SetCurrentDirectoryA", "GetTempPathA",
    "GetTempFileNameA", "SearchPathA", "CreateHardLinkA", "CreateSymbolicLinkA", "CreateProcessA",
    "GetOpenFileNameA", "GetSaveFileNameA", "ShellExecuteA", "ShellExecuteExA", "SHGetFolderPathA",
]
ANSI_NAME_CRT_FUNCTIONS = {
    "fopen", "freopen", "_fsopen", "_open", "_sopen", "_creat", "_access", "_stat", "_stat32", "_stat64",
    "_stati64", "_chmod", "remove", "rename", "_unlink", "_mkdir", "_rmdir", "_chdir", "_getcwd", "_fullpath",
    "_findfirst", "_findfirst64", "_findfirsti64", "_tempnam", "tmpnam", "_mktemp", "system", "_popen",
    # The narrow start-up: argv and the command line in the ANSI code page (a program with main or WinMain).
    "__getmainargs", "_acmdln", "__p__acmdln", "__p___argv",
}
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
DPI_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no DOS header")
        nt = struct.unpack_from("<I", data, 0x3C)[0]
        if data[nt:nt + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, sections, self.timestamp = struct.unpack_from("<HHI", data, nt + 4)
        optional_size, self.characteristics = struct.unpack_from("<HH", data, nt + 20)
        optional = nt + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        self.dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.pe32_plus = magic == 0x20B
        self.import_rva, self.import_size = struct.unpack_from("<II", data, directories + 1 * 8)
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
        self.relocation_rva, self.relocation_size = struct.unpack_from("<II", data, directories + 5 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            virtual_size, rva, raw_size, raw_pointer = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw_pointer))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("RVA %#x is in no section" % rva)

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii", "replace")

    def imports(self):
        """The DLL names of the static import table, in its order."""
        return [dll for dll, _ in self.imported_functions()]

    def imported_functions(self):
        """[(DLL name, [function names])] of the static import table, in its order; ordinals are left out."""
        found = []
        if not self.import_rva:
            return found
        at = self.offset(self.import_rva)
        thunk_size, ordinal_flag = (8, 1 << 63) if self.pe32_plus else (4, 1 << 31)
        while True:
            lookup, _, _, name_rva, address = struct.unpack_from("<IIIII", self.data, at)
            if not (lookup or name_rva or address):
                return found
            functions = []
            thunk = self.offset(lookup or address)
            while True:
                value = int.from_bytes(self.data[thunk:thunk + thunk_size], "little")
                if not value:
                    break
                if not value & ordinal_flag:
                    functions.append(self.c_string((value & 0x7FFFFFFF) + 2))
                thunk += thunk_size
            found.append((self.c_string(name_rva), functions))
            at += 20

    def resources(self):
        """{(type, name, language): bytes}; names given as strings are kept as strings."""
        if not self.resource_rva:
            return {}
        base = self.offset(self.resource_rva)
        found = {}

        def name_of(value):
            if value & 0x80000000:
                at = base + (value & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.data, at)[0]
                return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            return value

        def walk(at, path):
            named, ids = struct.unpack_from("<HH", self.data, at + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
                key = path + (name_of(name),)
                if target & 0x80000000:
                    walk(base + (target & 0x7FFFFFFF), key)
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    start = self.offset(rva)
                    found[key] = self.data[start:start + size]

        walk(base, ())
        return found


def version_blocks(data, at=0):
    """Parses one VS_VERSIONINFO-style block: (key, value bytes, value type, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[value_at:value_at + value_bytes]
    child = (value_at + value_bytes + 3) & ~3
    children = []
    while child < end:
        block = version_blocks(data, child)
        children.append(block)
        child = (block[4] + 3) & ~3
    return key, value, value_type, children, end


def check_version(data, exe_name, version, problems):
    key, fixed, _, children, _ = version_blocks(data)
    if key != "VS_VERSION_INFO":
        problems.append("version resource: key %r" % key)
        return
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed)
    major, minor = (int(part) for part in version.split("."))
    expected = (major << 16 | minor, 0)
    if signature != 0xFEEF04BD or (file_ms, file_ls) != expected or (product_ms, product_ls) != expected:
        problems.append("version resource: fixed part %08x %08x.%08x %08x.%08x" %
                        (signature, file_ms, file_ls, product_ms, product_ls))
    strings = {}
    for block in children:
        if block[0] == "StringFileInfo":
            for table in block[3]:
                for entry in table[3]:
                    strings[entry[0]] = entry[1].decode("utf-16-le").rstrip("\0")
    stem = os.path.splitext(exe_name)[0]
    wanted = {"FileVersion": version, "ProductVersion": version, "ProductName": "Z512 firmware utilities",
              "OriginalFilename": exe_name, "InternalName": stem}
    for name, value in wanted.items():
        if strings.get(name) != value:
            problems.append("version resource: %s is %r, not %r" % (name, strings.get(name), value))
    if not strings.get("FileDescription"):
        problems.append("version resource: no FileDescription")


def check_manifest(data, exe_name, problems):
    try:
        root = ET.fromstring(data)
    except ET.ParseError as error:
        problems.append("manifest: not well-formed XML: %s" % error)
        return
    identity = root.find(ASM_V1 + "assemblyIdentity")
    stem = os.path.splitext(exe_name)[0]
    if identity is None or not identity.get("name", "").endswith("." + stem) or \
            identity.get("processorArchitecture") != "amd64":
        problems.append("manifest: the program's own identity is missing or wrong")
    levels = root.findall(".//%strustInfo/%ssecurity/%srequestedPrivileges/%srequestedExecutionLevel" %
                          (ASM_V3, ASM_V3, ASM_V3, ASM_V3))
    if [(e.get("level"), e.get("uiAccess")) for e in levels] != [("asInvoker", "false")]:
        problems.append("manifest: does not run as invoker")
    controls = [e for e in root.findall(".//%sdependency/%sdependentAssembly/%sassemblyIdentity" %
                                        (ASM_V1, ASM_V1, ASM_V1))
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    if len(controls) != 1 or controls[0].get("version") != "6.0.0.0" or \
            controls[0].get("publicKeyToken") != "6595b64144ccf1df":
        problems.append("manifest: no dependency on common controls version 6")
    dpi = root.findall(".//%sapplication/%swindowsSettings/%sdpiAware" % (ASM_V3, ASM_V3, DPI_2005))
    if [e.text for e in dpi] != ["true"]:
        problems.append("manifest: not DPI aware")
    long_paths = root.findall(".//%sapplication/%swindowsSettings/%slongPathAware" % (ASM_V3, ASM_V3, SETTINGS_2016))
    if [e.text for e in long_paths] != ["true"]:
        problems.append("manifest: not aware of long paths")
    supported = {e.get("Id") for e in root.findall(".//%sapplication/%ssupportedOS" % (COMPAT, COMPAT))}
    for guid, name in SUPPORTED_OS.items():
        if guid not in supported:
            problems.append("manifest: %s not named as supported" % name)


def check_icon(resources, problems):
    groups = [data for (kind, name, _), data in resources.items() if kind == RT_GROUP_ICON and name == 200]
    if len(groups) != 1:
        problems.append("icon: %d icon groups 200" % len(groups))
        return
    group = groups[0]
    reserved, kind, count = struct.unpack_from("<HHH", group)
    icons = {name for (k, name, _) in resources if k == RT_ICON}
    sizes = set()
    for i in range(count):
        width, height, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        sizes.add((width or 256, height or 256))
        if icon_id not in icons:
            problems.append("icon: image %d of the group is missing" % icon_id)
    if reserved != 0 or kind != 1 or not {(16, 16), (32, 32)} <= sizes:
        problems.append("icon: group 200 lacks 16 or 32 pixel images (has %s)" % sorted(sizes))


def check_hardening(pe, problems):
    for flag, name in HARDENING.items():
        if not pe.dll_characteristics & flag:
            problems.append("PE header: no %s" % name)
    if pe.characteristics & IMAGE_FILE_RELOCS_STRIPPED or not pe.relocation_size:
        problems.append("PE header: relocations stripped, so the program cannot be moved")


def check_imports(pe, problems):
    names = pe.imports()
    others = [name for name in names if name.lower() not in ALLOWED_IMPORTS]
    if others:
        problems.append("static imports: %s besides KERNEL32 and msvcrt (delay-load them)" % ", ".join(others))
    if not names:
        problems.append("static imports: none found")


def ansi_name_functions(pe):
    """The ANSI name functions the program names: msvcrt's among its imports, the others anywhere in the file, as
    imports and delay-load entries hold them or as text for a lookup by name (the name, its NUL, and no letter,
    digit or underscore before it)."""
    data = pe.data
    found = [name for dll, functions in pe.imported_functions() if dll.lower() == "msvcrt.dll"
             for name in functions if name in ANSI_NAME_CRT_FUNCTIONS]
    for name in ANSI_NAME_FUNCTIONS:
        needle = name.encode("ascii") + b"\0"
        at = data.find(needle)
        while at != -1:
            before = data[at - 1:at] if at else b"\0"
            if not (before.isalnum() or before == b"_"):
                found.append(name)
                break
            at = data.find(needle, at + 1)
    return found


def check_ansi_names(pe, problems):
    found = sorted(ansi_name_functions(pe))
    if found:
        problems.append("ANSI file, path or command-line functions: %s (use the wide forms)" % ", ".join(found))


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path, version, icon = argv[1], argv[2], "--icon" in argv[3:]
    exe_name = os.path.basename(path)
    with open(path, "rb") as f:
        pe = Pe(f.read())
    resources = pe.resources()
    problems = []
    if pe.timestamp != 0:
        problems.append("PE header: link time stamp %#x" % pe.timestamp)
    check_hardening(pe, problems)
    check_imports(pe, problems)
    check_ansi_names(pe, problems)
    versions = [data for (kind, _, _), data in resources.items() if kind == RT_VERSION]
    if len(versions) != 1:
        problems.append("%d version resources" % len(versions))
    else:
        check_version(versions[0], exe_name, version, problems)
    manifests = [(name, data) for (kind, name, _), data in resources.items() if kind == RT_MANIFEST]
    if [name for name, _ in manifests] != [1]:
        problems.append("manifests: %s, not exactly one with id 1" % [name for name, _ in manifests])
    else:
        check_manifest(manifests[0][1], exe_name, problems)
    if icon:
        check_icon(resources, problems)
    for problem in problems:
        print("%s: %s" % (exe_name, problem))
    if not problems:
        print("%s: version %s, manifest%s, hardening and static imports (%s): as expected" %
              (exe_name, version, " and icon" if icon else "", ", ".join(pe.imports())))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
