#!/usr/bin/env python3
"""The measures of the program on every form of data file, whole processes.

    form_table.py PROGRAM GENERATOR [--repeat N] [--keep DIR]

Every form of the same collection is measured: keywords unquoted with commas, keywords
quoted with commas, the program's own written form (the output of one merge), the AMO
records with quoted texts as the README writes them, and LF-only line ends. Every time
is the median of interleaved runs (each measure alternates with its reference, or
with the same run less the step measured, so a busy moment falls on both); the ratios
are taken in the same run. Peak memory is the child's maximum resident set.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SCAN_LIMIT = 3.0       # times wc -l
MERGE_LIMIT = 5.0      # times copy, fsync, rename, directory fsync
VISIT_LIMIT = 1.1      # last site visit, times the first
LOAD_LIMIT = 0.1       # seconds for 100,000 directions of one sample
MEMORY_SLACK = 32e6    # bytes over the file size
VISITS = 1000         # pairs of P and V in the visit measure: enough that the visits outweigh the noise of a whole run

FORMS = ["unquoted", "quoted", "written", "AMO quoted", "LF only"]


def run(argv, cwd):
    """Seconds from spawn to exit, the exit status and the peak resident bytes."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return seconds, process.returncode, usage.ru_maxrss * 1024


def peak_bytes(argv, cwd):
    """The peak resident set of one run, as /usr/bin/time reports it (the child's own,
    not the image of this process it was forked from)."""
    report = os.path.join(cwd, "peak.txt")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        return int(f.read().split()[-1]) * 1024


def copy_reference(path, work):
    """Copies the file to a new file, fsync, renames it over a copy, fsyncs the directory."""
    target = os.path.join(work, "copy-target.txt")
    if not os.path.exists(target):
        shutil.copyfile(path, target)
    start = time.perf_counter()
    new = os.path.join(work, "copy-new.txt")
    with open(path, "rb") as source, open(new, "wb") as out:
        while True:
            block = source.read(1 << 20)
            if not block:
                break
            out.write(block)
        out.flush()
        os.fsync(out.fileno())
    os.rename(new, target)
    directory = os.open(work, os.O_RDONLY)
    os.fsync(directory)
    os.close(directory)
    return time.perf_counter() - start


def medians(pairs):
    return statistics.median(p[0] for p in pairs), statistics.median(p[1] for p in pairs)


def to_form(plain, form):
    """The plain generated collection in another form."""
    if form == "unquoted":
        return plain
    if form == "LF only":
        return plain.replace(b"\r\n", b"\n")
    if form == "quoted":
        return re.sub(rb"(?m)^([A-Z]{3}),", rb'"\1",', plain)
    if form == "AMO quoted":
        def quote_amo(match):
            fields = match.group(1).split(b",")
            for i in (0, 3, 4, 7):
                if not fields[i].startswith(b'"'):
                    fields[i] = b'"' + fields[i] + b'"'
            return b"AMO," + b",".join(fields) + b"\r\n"
        return re.sub(rb"(?m)^AMO,([^\r\n]*)\r\n", quote_amo, plain)
    raise ValueError(form)


def keys_select_all(sites):
    """Keys that mark every site, page by page, and continue."""
    keys = []
    for page_start in range(0, sites, 480):
        on_page = min(480, sites - page_start)
        if page_start > 0:
            keys.append("PgUp")
            keys += ["Up"] * 479  # PgUp keeps the slot: back to the page's first
        keys += ["Enter"] * on_page
    return "\n".join(keys) + "\nC\n"


def keys_to_site(site):
    """Keys that move the selection cursor to site (from 1)."""
    page, slot = divmod(site - 1, 480)
    return ["PgUp"] * page + ["Right"] * (slot // 30) + ["Down"] * (slot % 30)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def bound(folder, means):
    """A saved-means file for folder/DADOS.TXT: the line that binds it to its data file,
    then the means."""
    path = os.path.realpath(os.path.join(folder, "DADOS.TXT")).encode()
    coded = b"".join(b"%%%02X" % c if c <= 32 or c in b',"%' or c == 127 else bytes([c]) for c in path)
    return b"ARQUIVO-DOS-DADOS " + coded + b"\r\n" + (means if isinstance(means, bytes) else means.encode())


def interleaved(first, second, repeat):
    """Runs first and second alternately repeat times after one warm-up each."""
    first(); second()
    return [(first(), second()) for _ in range(repeat)]


def main():
    args = sys.argv[1:]
    program, generator = os.path.abspath(args[0]), os.path.abspath(args[1])
    repeat, keep = 5, None
    i = 2
    while i < len(args):
        if args[i] == "--repeat":
            repeat = max(1, int(args[i + 1])); i += 2
        elif args[i] == "--keep":
            keep = args[i + 1]; i += 2
        else:
            sys.exit("usage: form_table.py PROGRAM GENERATOR [--repeat N] [--keep DIR]")
    work = keep or tempfile.mkdtemp(prefix="vortanex-forms-")
    os.makedirs(work, exist_ok=True)
    rows = []
    try:
        large, small = os.path.join(work, "large.txt"), os.path.join(work, "small.txt")
        subprocess.run([generator, "--generate", large, "9600", os.path.join(work, "large-means.txt")], check=True)
        subprocess.run([generator, "--generate", small, "960", os.path.join(work, "small-means.txt")], check=True)
        means = open(os.path.join(work, "small-means.txt"), "rb").read()
        plain = {"large": open(large, "rb").read(), "small": open(small, "rb").read()}

        # The written form: what one merge of a single mean makes of the plain file.
        written = {}
        for name, data in plain.items():
            d = os.path.join(work, "written-" + name)
            os.makedirs(d, exist_ok=True)
            write(d + "/DADOS.TXT", data)
            write(d + "/VORTANEX.$$1", bound(d, means.splitlines(keepends=True)[0]))
            write(d + "/keys", "Enter\nC\nF\n")
            if run([program, "--keys", "keys", "DADOS.TXT"], d)[1] != 0:
                sys.exit("the merge that makes the written form failed")
            written[name] = open(d + "/DADOS.TXT", "rb").read()

        for form in FORMS:
            files = {}
            for name in ("large", "small"):
                data = written[name] if form == "written" else to_form(plain[name], form)
                d = os.path.join(work, form.replace(" ", "-") + "-" + name)
                os.makedirs(d, exist_ok=True)
                write(d + "/DADOS.TXT", data)
                files[name] = (d, len(data))
            # The files just written go to the disk first, so that their writing back does
            # not fall on the runs measured.
            os.sync()
            row = {"form": form}

            # Scan of the 85 MB file: start-up to the selection screen and out, beside wc -l.
            d, size = files["large"]
            write(d + "/none.keys", "")
            def scan():
                seconds, status, _ = run([program, "--keys", "none.keys", "DADOS.TXT"], d)
                if status != 3: sys.exit("the scan run of %s ended with %d" % (form, status))
                return seconds
            pairs = interleaved(scan, lambda: run(["wc", "-l", "DADOS.TXT"], d)[0], repeat)
            row["scan"], row["wc"] = medians(pairs)
            row["scan peak"] = peak_bytes([program, "--keys", "none.keys", "DADOS.TXT"], d)
            row["large size"] = size

            # Visits of the first and the last sites: the first two (or the last two) sites
            # selected, then P and V in turn, 2 x VISITS visits; less the same run with no
            # P and V. Per visit. The four runs take turns, so that a busy moment falls on
            # the first and the last sites alike.
            def visit_runs(site, name):
                select = keys_to_site(site) + ["Enter", "Enter", "C"]
                write(d + "/%s-none.keys" % name, "\n".join(select + [""]))
                write(d + "/%s-visits.keys" % name, "\n".join(select + ["P", "V"] * VISITS + [""]))
                def visiting():
                    seconds, status, _ = run([program, "--keys", name + "-visits.keys", "DADOS.TXT"], d)
                    if status != 3: sys.exit("the visits of %s ended with %d" % (form, status))
                    return seconds
                return visiting, lambda: run([program, "--keys", name + "-none.keys", "DADOS.TXT"], d)[0]
            first_visits, first_none = visit_runs(1, "first")
            last_visits, last_none = visit_runs(9599, "last")
            rounds = [(first_visits() - first_none(), last_visits() - last_none()) for _ in range(repeat + 1)][1:]
            row["first visit"], row["last visit"] = (max(0.0, statistics.median(r[k] for r in rounds)) / (2 * VISITS)
                                                     for k in (0, 1))
            write(d + "/none.keys", "")

            # Merge of 960 saved means into the 8.5 MB file (every site selected): the run
            # that ends with F less the same run stopped before F, beside the copy.
            d, size = files["small"]
            original = open(d + "/DADOS.TXT", "rb").read()
            selection = keys_select_all(960)
            write(d + "/select.keys", selection)
            write(d + "/merge.keys", selection + "F\n")
            def merged():
                write(d + "/DADOS.TXT", original)
                write(d + "/VORTANEX.$$1", bound(d, means))
                seconds, status, _ = run([program, "--keys", "merge.keys", "DADOS.TXT"], d)
                if status != 0: sys.exit("the merge of %s ended with %d" % (form, status))
                return seconds
            def selected():
                write(d + "/VORTANEX.$$1", bound(d, means))
                return run([program, "--keys", "select.keys", "DADOS.TXT"], d)[0]
            pairs = interleaved(merged, selected, repeat)
            row["merge"] = max(0.0, statistics.median(a - b for a, b in pairs))
            write(d + "/DADOS.TXT", original)
            row["copy"] = statistics.median(copy_reference(d + "/DADOS.TXT", d) for _ in range(repeat + 1))
            write(d + "/VORTANEX.$$1", bound(d, means))
            row["merge peak"] = peak_bytes([program, "--keys", "merge.keys", "DADOS.TXT"], d)
            row["small size"] = size
            rows.append(row)
            for name in ("large", "small"):
                shutil.rmtree(files[name][0])

        # Loading one sample of 100,000 directions.
        d = os.path.join(work, "one-sample")
        os.makedirs(d, exist_ok=True)
        lines = ["COL,PA,1,x", "SIT,1,15,6,87,-23,30,15,-46,37,40,760.04,1.25", "BLO,1,1,10,5,3,45.56,12.34,7",
                 'AMO,a,1.5,2.25,"x","y",1,2,"z",3,4']
        for k in range(100000):
            lines.append('DIR,%d.%d,%d.%d,1.%d,"%d,%d"' % (k % 360, k % 10, k % 90, k % 7, k % 9, (k * 7919) % 1000,
                                                         (k * 7919) % 1000 + 50))
        write(d + "/DADOS.TXT", "\r\n".join(lines) + "\r\n")
        write(d + "/at.keys", "")
        write(d + "/visit.keys", "Enter\nC\n")
        load_pairs = interleaved(lambda: run([program, "--keys", "visit.keys", "DADOS.TXT"], d)[0],
                                 lambda: run([program, "--keys", "at.keys", "DADOS.TXT"], d)[0], max(1, repeat // 2))
        load = max(0.0, statistics.median(a - b for a, b in load_pairs))
    finally:
        if keep is None:
            shutil.rmtree(work, ignore_errors=True)

    def ms(x):
        return "%8.1f" % (x * 1000)

    def verdict(ok):
        return "PASS" if ok else "MISS"

    print("Every form of the same collections: 85 MB / 9,600 sites (scan, visits), 8.5 MB / 960 sites (merge).")
    print("Times in ms, medians of %d interleaved runs; ratios within this run." % repeat)
    print()
    header = ("%-11s | %8s %8s %6s      | %8s %8s %6s      | %8s %8s %5s      | %8s %8s"
              % ("form", "scan", "wc -l", "ratio", "merge", "copy", "ratio", "visit 1", "9599", "ratio", "scan MB", "merge MB"))
    print(header)
    print("-" * len(header))
    for r in rows:
        scan_ratio, merge_ratio = r["scan"] / r["wc"], r["merge"] / r["copy"]
        visit_ratio = r["last visit"] / r["first visit"] if r["first visit"] > 0 else float("inf")
        memory_ok = (r["scan peak"] <= r["large size"] + MEMORY_SLACK and r["merge peak"] <= r["small size"] + MEMORY_SLACK)
        print("%-11s | %s %s %6.2f %s | %s %s %6.2f %s | %s %s %5.2f %s | %8.1f %8.1f %s"
              % (r["form"], ms(r["scan"]), ms(r["wc"]), scan_ratio, verdict(scan_ratio <= SCAN_LIMIT),
                 ms(r["merge"]), ms(r["copy"]), merge_ratio, verdict(merge_ratio <= MERGE_LIMIT),
                 ms(r["first visit"]), ms(r["last visit"]), visit_ratio, verdict(visit_ratio <= VISIT_LIMIT),
                 r["scan peak"] / 1e6, r["merge peak"] / 1e6, verdict(memory_ok)))
    print()
    print("targets: scan <= %g x wc -l; merge <= %g x copy (new file, fsync, rename over, directory fsync);"
          % (SCAN_LIMIT, MERGE_LIMIT))
    print("         visit of the last sites <= %g x the first; peak memory <= file size + 32 MB." % VISIT_LIMIT)
    print("scan: launch to the selection screen and out.")
    print("visit: one visit (load and draw) of the first or the last two sites, from runs that go back and forth")
    print("with P and V, less the same run without them; merge: the run ending with F less the same run without F.")
    print("loading one sample of 100,000 directions: %s ms (target <= %g ms) %s"
          % (ms(load).strip(), LOAD_LIMIT * 1000, verdict(load <= LOAD_LIMIT)))


if __name__ == "__main__":
    main()
