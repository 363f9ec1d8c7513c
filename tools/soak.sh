#!/usr/bin/env bash
# Soak test, outside the suite: COUNT replacements (default 1000) on a generated
# sample archive through vu2vu-cli, each checked against independent re-reads,
# with the command's memory and open descriptors followed from the first to
# the last.
#   tools/soak.sh [BUILD] [COUNT]
# After each replacement:
#  - the archive is parsed here, without our code: the table, the 2048-byte
#    pointer rule, the file's length, the replaced entry's stored bytes (for an
#    uncompressed entry, the data put in) and every other entry's bytes as
#    they were;
#  - `vu2vu-cli extract` (with --decoded for a compressed entry) in a process
#    of its own gives the data put in back;
#  - `vu2vu-cli list --json` shows the same rows, pointers and sizes.
# Each `replace` runs with a small preloaded library that, at the process's
# exit, notes its peak resident memory (VmHWM) and the descriptors still open.
set -euo pipefail
build=${1:-build}; count=${2:-1000}
cli="$build/bin/vu2vu-cli"; samples_tool="$build/bin/make-samples"
for tool in "$cli" "$samples_tool"; do
  [ -x "$tool" ] || { echo "soak: $tool not found; build first (make build)" >&2; exit 2; }
done
command -v python3 >/dev/null || { echo "soak: python3 is needed" >&2; exit 2; }
cc=$(command -v cc || command -v gcc || true)
[ -n "$cc" ] || { echo "soak: a C compiler is needed for the probe library" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vu2-soak-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$samples_tool" "$work/samples" >/dev/null

cat >"$work/probe.c" <<'C'
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs after the program's own clean-up: what it still holds at its exit. */
__attribute__((destructor)) static void report(void)
{
    const char *out = getenv("SOAK_REPORT");
    if (!out)
        return;
    int fds = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir) {
        struct dirent *e;
        while ((e = readdir(dir)))
            if (e->d_name[0] != '.')
                ++fds;
        closedir(dir);
        --fds; /* the listing's own descriptor */
    }
    long hwm = -1;
    char line[256];
    FILE *status = fopen("/proc/self/status", "r");
    if (status) {
        while (fgets(line, sizeof line, status))
            if (strncmp(line, "VmHWM:", 6) == 0)
                hwm = strtol(line + 6, NULL, 10);
        fclose(status);
    }
    FILE *f = fopen(out, "w");
    if (f) {
        fprintf(f, "%d %ld\n", fds, hwm);
        fclose(f);
    }
}
C
"$cc" -shared -fPIC -O2 -o "$work/probe.so" "$work/probe.c"

python3 - "$cli" "$work" "$count" <<'PY'
import hashlib, json, os, random, struct, subprocess, sys

cli, work, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
archive = os.path.join(work, "GAME.DAT")
with open(os.path.join(work, "samples", "PC_SAMPLE.DAT"), "rb") as f:
    original = f.read()
with open(archive, "wb") as f:
    f.write(original)

def next_sector(p):
    return (p + 2047) // 2048 * 2048

def parse(data):
    """The table and where each entry lies, by the game's rules."""
    entries = []
    for r in range(99):
        rec = data[r * 32:r * 32 + 32]
        if rec[:4] == b"dumm":
            break
        kind, size, p1, p2, p3, p4 = struct.unpack("<II4H", rec[:16])
        entries.append({"type": kind, "size": size, "p": (p1, p2, p3, p4)})
    else:
        raise AssertionError("no terminator in 99 records")
    pos = 2048
    for e in entries:
        e["pointer"] = pos
        e["bytes"] = data[pos:pos + e["size"]]
        pos = next_sector(pos + e["size"])
    return entries, pos

def run(args, probe=False):
    env = dict(os.environ)
    report = os.path.join(work, "probe.txt")
    if probe:
        env["LD_PRELOAD"] = os.path.join(work, "probe.so")
        env["SOAK_REPORT"] = report
    r = subprocess.run([cli] + args, env=env, capture_output=True)
    if r.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr.decode(errors="replace")))
    if probe:
        with open(report) as f:
            fds, hwm = (int(v) for v in f.read().split())
        return r, fds, hwm
    return r, None, None

def digest(b):
    return hashlib.sha256(b).hexdigest()

entries, end = parse(original)
assert end == len(original), "the sample archive ends after its last entry's padding"
# Entries whose replacement changes no list: plain data, music, "Compress
# Data 2" and compressed room data (parameter word 2 is 0x5E).
targets = [i + 1 for i, e in enumerate(entries)
           if e["type"] in (0, 4, 7) or (e["type"] == 5 and e["p"][1] == 0x5E)]
compressed = {i + 1 for i, e in enumerate(entries) if e["type"] in (5, 6, 7)}
before = [digest(e["bytes"]) for e in entries]
rng = random.Random(20261215)
in_path, out_path = os.path.join(work, "in.bin"), os.path.join(work, "out.bin")
sizes = [0, 1, 2047, 2048, 2049, 4096]
samples = []  # (iteration, descriptors at exit, peak kB)
folder_first = None
own_fds_first = len(os.listdir("/proc/self/fd"))
verified = 0

for it in range(1, count + 1):
    n = targets[(it - 1) % len(targets)]
    size = sizes[it % len(sizes)] if it % 7 == 0 else rng.randrange(0, 40000)
    # Half random, half repetitive, so compressed entries see both extremes.
    data = rng.randbytes(size) if it % 2 else bytes((k // 5) & 0xFF for k in range(size))
    with open(in_path, "wb") as f:
        f.write(data)

    _, fds, hwm = run(["replace", archive, str(n), in_path], probe=True)
    samples.append((it, fds, hwm))

    with open(archive, "rb") as f:
        now = f.read()
    got, end = parse(now)
    assert len(got) == len(entries), "the table keeps its records"
    assert end == len(now), "the file ends after the last entry's padding"
    e = got[n - 1]
    assert e["type"] == entries[n - 1]["type"], "the type word is kept"
    if n in compressed:
        assert e["size"] == len(e["bytes"])
    else:
        assert e["bytes"] == data, "the stored bytes are the data put in"
    before[n - 1] = digest(e["bytes"])
    assert [digest(x["bytes"]) for x in got] == before, "every other entry is as it was"

    run(["extract", archive, str(n), out_path] + (["--decoded"] if n in compressed else []))
    with open(out_path, "rb") as f:
        assert f.read() == data, "extract gives the data put in"

    listing = json.loads(run(["list", archive, "--json"])[0].stdout)
    rows = listing["rows"]
    assert len(rows) == len(got)
    for i, (row, x) in enumerate(zip(rows, got)):
        assert row[2] == "0x%04X" % x["pointer"], "pointer cell of entry %d" % (i + 1)
        if row[0]:
            assert row[3] == "0x%04X" % x["size"], "size cell of entry %d" % (i + 1)

    folder = sorted(os.listdir(work))
    if folder_first is None:
        folder_first = folder
    assert folder == folder_first, "no file comes or goes: %s" % folder
    verified += 1
    if it % 100 == 0:
        print("soak: %d replacements verified" % it, flush=True)

first, last = samples[0], samples[-1]
hwms = [s[2] for s in samples]
fds = [s[1] for s in samples]
print("soak: %d replacements, %d verified against independent re-reads" % (count, verified))
print("soak: replace peak RSS  first %d kB, last %d kB (min %d, max %d over all runs)"
      % (first[2], last[2], min(hwms), max(hwms)))
print("soak: replace descriptors open at exit  first %d, last %d (max %d)" % (first[1], last[1], max(fds)))
print("soak: this script's descriptors  first %d, last %d" % (own_fds_first, len(os.listdir("/proc/self/fd"))))
print("soak: files in the work folder  first %d, last %d: %s" % (len(folder_first), len(folder), " ".join(folder)))
PY
