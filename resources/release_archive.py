#!/usr/bin/env python3
"""release_archive.py: the release archive's contents, written or compared.

  release_archive.py write   ARCHIVE FOLDER VERSION SAMPLE_NAME SAMPLE README EXE...
      writes ARCHIVE with README.txt (README with @VERSION@ and @SAMPLE@ filled in, CR LF line ends), the
      programs and the sample image under FOLDER/, and SHA256SUMS beside it: the SHA-256 of the archive and of
      every file in it. Fixed dates, order and attributes: the same inputs give the same bytes anywhere.
  release_archive.py compare ARCHIVE FOLDER VERSION SAMPLE_NAME SAMPLE README EXE... --programs-to DIR
      checks that ARCHIVE holds exactly these entries, every one but the programs byte for byte the same, and
      writes each program of the archive into DIR under its own name, for the caller to compare once its
      signature is taken off. Exit code 1 with every difference listed.
Entry names come from this list, never from the archive, so an archive cannot place a file anywhere else.
"""
import hashlib
import os
import sys
import zipfile


def entries(folder, version, sample_name, sample, readme, exes):
    text = open(readme, encoding="utf-8").read().replace("@VERSION@", version).replace("@SAMPLE@", sample_name)
    result = [("README.txt", text.replace("\n", "\r\n").encode("utf-8"))]
    result += [(os.path.basename(path), open(path, "rb").read()) for path in exes]
    result.append((sample_name, open(sample, "rb").read()))
    result.sort(key=lambda entry: entry[0])
    return [(folder + "/" + name, data) for name, data in result]


def write(archive, contents):
    sums = []
    with zipfile.ZipFile(archive, "w") as z:
        for name, data in contents:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.create_system = 0  # MS-DOS attributes, whatever system makes the archive
            info.external_attr = 0x20  # the archive bit only
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data, compresslevel=9)
            sums.append((hashlib.sha256(data).hexdigest(), name))
    digest = hashlib.sha256(open(archive, "rb").read()).hexdigest()
    with open(os.path.join(os.path.dirname(archive), "SHA256SUMS"), "w", newline="\n") as f:
        f.write("%s  %s\n" % (digest, os.path.basename(archive)))
        for line in sums:
            f.write("%s  %s\n" % line)
    return 0


def compare(archive, contents, programs_to):
    problems = []
    try:
        with zipfile.ZipFile(archive) as z:
            names = z.namelist()
            expected = [name for name, _ in contents]
            for name in sorted(set(names) - set(expected)):
                problems.append("%s: not made by these sources" % name)
            for name in sorted(set(expected) - set(names)):
                problems.append("%s: missing from the archive" % name)
            if len(names) != len(set(names)):
                problems.append("the archive names an entry twice")
            for name, data in contents:
                if name not in names:
                    continue
                held = z.read(name)
                if name.lower().endswith(".exe"):
                    with open(os.path.join(programs_to, os.path.basename(name)), "wb") as f:
                        f.write(held)
                elif held != data:
                    problems.append("%s: differs from the one these sources make" % name)
    except (OSError, zipfile.BadZipFile, zipfile.LargeZipFile) as error:
        problems.append("cannot read %s: %s" % (archive, error))
    for problem in problems:
        print("release: " + problem, file=sys.stderr)
    return 1 if problems else 0


def main(argv):
    if len(argv) < 8 or argv[1] not in ("write", "compare"):
        print(__doc__, file=sys.stderr)
        return 2
    args = argv[2:]
    programs_to = None
    if argv[1] == "compare":
        if len(args) < 8 or args[-2] != "--programs-to":
            print(__doc__, file=sys.stderr)
            return 2
        programs_to, args = args[-1], args[:-2]
    archive, folder, version, sample_name, sample, readme = args[:6]
    contents = entries(folder, version, sample_name, sample, readme, args[6:])
    if programs_to is None:
        return write(archive, contents)
    return compare(archive, contents, programs_to)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
