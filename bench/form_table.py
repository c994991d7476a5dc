#!/usr/bin/env python3
"""The measures of the program on every form of data file, whole processes.

    form_table.py PROGRAM GENERATOR COPY_SYNC [--rounds N] [--visits N] [--keep DIR]
                  [--forms LIST] [--measures LIST] [--no-callgrind]

Every form of the same collection is measured: keywords unquoted with commas, keywords
quoted with commas, the program's own written form (the output of one merge), the AMO
records with quoted texts as the README writes them, and LF-only line ends.

Each measure is a set of whole-process runs (the measured run, its reference, and the
same run less the step measured where one is needed) taken in rounds: every round
runs each of them once, in an order rotated from round to round, so that a busy
moment of the machine falls on all of them alike. A figure is the ratio of the
minimums over the rounds (the run least disturbed against the reference least
disturbed); the median of the per-round ratios stands beside it. CPU time (user +
system of the child) is given beside wall time, and, where valgrind is installed, the
instructions of one run of each under callgrind.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SCAN_LIMIT = 2.0         # times wc -l, ratio of the minimums
MERGE_LIMIT = 3.0        # times copy + fsync + rename + folder fsync
MERGE_SYNCS = 4          # fsync calls of the merge at most
LOAD_LIMIT = 0.050       # seconds beyond start-up, a site of 100,000 directions shown
MEAN_LIMIT = 50e-6       # seconds of CPU per site, M then G
VISIT_LIMIT = 1.1        # a visit of the last sites, times one of the first

FORMS = ["unquoted", "quoted", "written", "AMO quoted", "LF only"]
MEASURES = ["scan", "merge", "visits", "mean", "load"]


class Sample:
    """Wall and CPU seconds of one run."""

    def __init__(self, wall, cpu, peak):
        self.wall, self.cpu, self.peak = wall, cpu, peak


def run(argv, cwd, expect=None):
    """One whole process: wall seconds from spawn to exit, the child's user + system
    seconds and its peak resident bytes; fails unless it exits with expect."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if expect is not None and code != expect:
        sys.exit("%s in %s ended with %d, not %d" % (" ".join(argv), cwd, code, expect))
    return Sample(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024)


def rounds(runs, count):
    """Runs every (name, prepare, measured) of runs once per round, count rounds after one
    that is not kept, the order rotated each round. prepare (not timed) may be None;
    measured returns a Sample. Returns {name: [Sample per round]}."""
    names = [name for name, _, _ in runs]
    samples = {name: [] for name in names}
    for r in range(count + 1):
        k = r % len(runs)
        for name, prepare, measured in runs[k:] + runs[:k]:
            if prepare:
                prepare()
            sample = measured()
            if r > 0:
                samples[name].append(sample)
    return samples


def minimum(samples, kind):
    return min(getattr(s, kind) for s in samples)


def callgrind(argv, cwd, prepare=None):
    """Instructions of one run under callgrind (its children too); None without valgrind."""
    if not shutil.which("valgrind"):
        return None
    if prepare:
        prepare()
    out = os.path.join(cwd, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--trace-children=yes", "--callgrind-out-file=" + out] + argv,
                   cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total = None
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
    os.remove(out)
    return total


def fsync_calls(argv, cwd, prepare=None):
    """The fsync and fdatasync calls of one run, counted by strace; None without it."""
    if not shutil.which("strace"):
        return None
    if prepare:
        prepare()
    out = os.path.join(cwd, "strace.out")
    subprocess.run(["strace", "-f", "-qq", "-o", out, "-e", "trace=fsync,fdatasync,syncfs,sync_file_range"] + argv,
                   cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        calls = sum(1 for line in f if re.search(r"\b(fsync|fdatasync|syncfs|sync_file_range)\(", line))
    os.remove(out)
    return calls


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
    return keys + ["C"]


def keys_to_site(site):
    """Keys that move the selection cursor to site (from 1)."""
    page, slot = divmod(site - 1, 480)
    return ["PgUp"] * page + ["Right"] * (slot // 30) + ["Down"] * (slot % 30)


def write(path, data, sync=False):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
        if sync:
            f.flush()
            os.fsync(f.fileno())


def keys(path, names):
    write(path, "\n".join(names) + "\n")


def bound(folder, means):
    """A saved-means file for folder/DADOS.TXT: the line that binds it to its data file,
    then the means."""
    path = os.path.realpath(os.path.join(folder, "DADOS.TXT")).encode()
    coded = b"".join(b"%%%02X" % c if c <= 32 or c in b',"%' or c == 127 else bytes([c]) for c in path)
    return b"ARQUIVO-DOS-DADOS " + coded + b"\r\n" + (means if isinstance(means, bytes) else means.encode())


def remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


class Table:
    """The lines of the report, a measure and a form each."""

    def __init__(self):
        self.lines = []
        self.misses = 0

    def verdict(self, ok):
        if not ok:
            self.misses += 1
        return "PASS" if ok else "MISS"

    def add(self, text):
        self.lines.append(text)
        print(text, flush=True)


def ratio_line(table, measure, form, samples, ours, reference, limit, ir=(None, None), extra=""):
    """A ratio measure: ours against reference, walls and CPU, minimums and medians."""
    a, b = samples[ours], samples[reference]
    wall = minimum(a, "wall") / minimum(b, "wall")
    cpu = minimum(a, "cpu") / minimum(b, "cpu")
    wall_median = statistics.median(x.wall / y.wall for x, y in zip(a, b))
    cpu_median = statistics.median(x.cpu / y.cpu for x, y in zip(a, b))
    irs = "%7.0fM %7.0fM %6.2f" % (ir[0] / 1e6, ir[1] / 1e6, ir[0] / ir[1]) if None not in ir else " " * 24
    table.add("%-6s %-10s | %8.1f %8.1f %6.2f %6.2f | %8.1f %8.1f %6.2f %6.2f | %s | %-4s %s"
              % (measure, form, minimum(a, "wall") * 1e3, minimum(b, "wall") * 1e3, wall, wall_median,
                 minimum(a, "cpu") * 1e3, minimum(b, "cpu") * 1e3, cpu, cpu_median, irs,
                 table.verdict(wall <= limit), extra))


def difference(samples, ours, less, kind):
    """The minimum of ours less the minimum of less, and the per-round differences."""
    a, b = samples[ours], samples[less]
    return (minimum(a, kind) - minimum(b, kind),
            [getattr(x, kind) - getattr(y, kind) for x, y in zip(a, b)])


def main():
    args = sys.argv[1:]
    if len(args) < 3:
        sys.exit(__doc__)
    program, generator, copy_sync = (os.path.abspath(a) for a in args[:3])
    count, visits, keep, forms, measures, use_callgrind = 30, 200, None, FORMS, MEASURES, True
    i = 3
    while i < len(args):
        if args[i] == "--rounds":
            count = max(1, int(args[i + 1])); i += 2
        elif args[i] == "--visits":
            visits = max(1, int(args[i + 1])); i += 2
        elif args[i] == "--keep":
            keep = args[i + 1]; i += 2
        elif args[i] == "--forms":
            forms = [f for f in FORMS if f.replace(" ", "-") in args[i + 1].split(",") or f in args[i + 1].split(",")]
            i += 2
        elif args[i] == "--measures":
            measures = args[i + 1].split(","); i += 2
        elif args[i] == "--no-callgrind":
            use_callgrind = False; i += 1
        else:
            sys.exit(__doc__)
    ir = callgrind if use_callgrind else (lambda *a, **k: None)
    work = keep or tempfile.mkdtemp(prefix="vortanex-forms-")
    os.makedirs(work, exist_ok=True)
    table = Table()
    print("%d rounds a measure, the order rotated each round; times in ms; ratios: of the minimums, then the"
          " median of the per-round ratios; instructions: one run under callgrind" % count)
    print()
    table.add("%-6s %-10s | %8s %8s %6s %6s | %8s %8s %6s %6s | %8s %8s %6s | verdict"
              % ("", "form", "wall", "ref", "ratio", "median", "cpu", "ref", "ratio", "median", "instr", "ref", "ratio"))
    try:
        large, small = os.path.join(work, "large.txt"), os.path.join(work, "small.txt")
        subprocess.run([generator, "--generate", large, "9600", os.path.join(work, "large-means.txt")], check=True)
        subprocess.run([generator, "--generate", small, "960", os.path.join(work, "small-means.txt")], check=True)
        means = open(os.path.join(work, "small-means.txt"), "rb").read()
        plain = {"large": open(large, "rb").read(), "small": open(small, "rb").read()}

        # The written form: what one merge of a single mean makes of the plain file.
        written = {}
        if "written" in forms:
            for name, data in plain.items():
                d = os.path.join(work, "written-" + name)
                os.makedirs(d, exist_ok=True)
                write(d + "/DADOS.TXT", data)
                write(d + "/VORTANEX.$$1", bound(d, means.splitlines(keepends=True)[0]))
                keys(d + "/keys", ["Enter", "C", "F"])
                run([program, "--keys", "keys", "DADOS.TXT"], d, expect=0)
                written[name] = open(d + "/DADOS.TXT", "rb").read()
                shutil.rmtree(d)

        for form in forms:
            files = {}
            for name in ("large", "small"):
                data = written[name] if form == "written" else to_form(plain[name], form)
                d = os.path.join(work, form.replace(" ", "-") + "-" + name)
                os.makedirs(d, exist_ok=True)
                write(d + "/DADOS.TXT", data)
                files[name] = (d, data)
            # The files just written go to the disk first, so that their writing back does
            # not fall on the runs measured.
            os.sync()

            if "scan" in measures:
                # The scan of the 85 MB file: start-up to the selection screen and out.
                d, data = files["large"]
                keys(d + "/none.keys", [])
                scan = [program, "--keys", "none.keys", "DADOS.TXT"]
                wc = ["wc", "-l", "DADOS.TXT"]
                s = rounds([("scan", None, lambda: run(scan, d, expect=3)),
                            ("wc", None, lambda: run(wc, d, expect=0))], count)
                counts = (ir(scan, d), ir(wc, d))
                lines = data.count(b"\n") or data.count(b"\r")
                extra = "%.0f instr/line" % (counts[0] / lines) if counts[0] else ""
                ratio_line(table, "scan", form, s, "scan", "wc", SCAN_LIMIT, counts, extra)

            if "merge" in measures:
                # The merge of 960 saved means into the 8.5 MB file, every site selected: the
                # run that ends with F less the same run stopped before F, beside the copy.
                d, data = files["small"]
                selection = keys_select_all(960)
                keys(d + "/select.keys", selection)
                keys(d + "/merge.keys", selection + ["F"])
                merge = [program, "--keys", "merge.keys", "DADOS.TXT"]
                select = [program, "--keys", "select.keys", "DADOS.TXT"]
                copy = [copy_sync, "DADOS.TXT", "copy-target.txt"]

                def restore():
                    write(d + "/DADOS.TXT", data, sync=True)
                    write(d + "/VORTANEX.$$1", bound(d, means), sync=True)

                def saved_means():
                    write(d + "/VORTANEX.$$1", bound(d, means), sync=True)

                def after_select():
                    sample = run(select, d, expect=3)
                    remove(d + "/VORTANEX.$$1")
                    return sample
                s = rounds([("merge", restore, lambda: run(merge, d, expect=0)),
                            ("select", saved_means, after_select),
                            ("copy", None, lambda: run(copy, d, expect=0))], count)
                restore()
                syncs = fsync_calls(merge, d, restore)
                merged_ir = ir(merge, d, restore)
                select_ir = ir(select, d, saved_means)
                copy_ir = ir(copy, d)
                wall, walls = difference(s, "merge", "select", "wall")
                cpu, cpus = difference(s, "merge", "select", "cpu")
                copy_wall, copy_cpu = minimum(s["copy"], "wall"), minimum(s["copy"], "cpu")
                # The copy's own instructions are few: its work is the kernel's, which
                # callgrind does not count.
                irs = ("%7.0fM %7.0fk %6s" % ((merged_ir - select_ir) / 1e6, copy_ir / 1e3, "")
                       if None not in (merged_ir, select_ir, copy_ir) else " " * 24)
                ok = wall / copy_wall <= MERGE_LIMIT and (syncs is None or syncs <= MERGE_SYNCS)
                table.add("%-6s %-10s | %8.1f %8.1f %6.2f %6.2f | %8.1f %8.1f %6.2f %6.2f | %s | %-4s %s fsyncs"
                          % ("merge", form, wall * 1e3, copy_wall * 1e3, wall / copy_wall,
                             statistics.median(w / c.wall for w, c in zip(walls, s["copy"])),
                             cpu * 1e3, copy_cpu * 1e3, cpu / copy_cpu,
                             statistics.median(c / r.cpu for c, r in zip(cpus, s["copy"])),
                             irs, table.verdict(ok), "?" if syncs is None else syncs))
                remove(d + "/VORTANEX.$$1")

            if "mean" in measures:
                # M then G on every one of 960 sites (a direction marked on each), less the
                # same run with the direction marked and no M or G; per site, CPU time (the
                # difference of the minimums and the median difference must both pass).
                d, data = files["small"]
                selection = keys_select_all(960)
                with_mean, without = list(selection), list(selection)
                for site in range(960):
                    with_mean += ["Enter", "M", "G"]
                    without += ["Enter"]
                    if site < 959:
                        with_mean.append("P")
                        without.append("P")
                keys(d + "/mean.keys", with_mean)
                keys(d + "/marked.keys", without)

                def fresh():
                    remove(d + "/VORTANEX.$$1")
                mean = [program, "--keys", "mean.keys", "DADOS.TXT"]
                marked = [program, "--keys", "marked.keys", "DADOS.TXT"]
                s = rounds([("mean", fresh, lambda: run(mean, d, expect=3)),
                            ("marked", fresh, lambda: run(marked, d, expect=3))], count)
                mean_ir, marked_ir = ir(mean, d, fresh), ir(marked, d, fresh)
                fresh()
                wall, walls = difference(s, "mean", "marked", "wall")
                cpu, cpus = difference(s, "mean", "marked", "cpu")
                irs = ("%7.1fk %17s" % ((mean_ir - marked_ir) / 960 / 1e3, "per site")
                       if None not in (mean_ir, marked_ir) else " " * 24)
                table.add("%-6s %-10s | %8.1f %8s %6s %6s | %8.1f %8s %6s %6s | %s | %-4s us of CPU per site"
                          " (median %.1f), wall %.1f"
                          % ("M G", form, wall / 960 * 1e6, "us/site", "", "", cpu / 960 * 1e6, "us/site", "", "",
                             irs, table.verdict(cpu / 960 <= MEAN_LIMIT and statistics.median(cpus) / 960 <= MEAN_LIMIT),
                             statistics.median(cpus) / 960 * 1e6, wall / 960 * 1e6))

            if "visits" in measures:
                # Visits of the first and the last sites: the first two (or the last two)
                # selected, then P and V in turn; less the same run with no P and V.
                d, data = files["large"]
                runs = []
                for site, name in ((1, "first"), (9599, "last")):
                    select = keys_to_site(site) + ["Enter", "Enter", "C"]
                    keys(d + "/%s-none.keys" % name, select)
                    keys(d + "/%s-visits.keys" % name, select + ["P", "V"] * visits)
                    for kind in ("visits", "none"):
                        argv = [program, "--keys", "%s-%s.keys" % (name, kind), "DADOS.TXT"]
                        runs.append((name + " " + kind, None, lambda argv=argv: run(argv, d, expect=3)))
                s = rounds(runs, count)
                first, _ = difference(s, "first visits", "first none", "wall")
                last, _ = difference(s, "last visits", "last none", "wall")
                first_cpu, _ = difference(s, "first visits", "first none", "cpu")
                last_cpu, _ = difference(s, "last visits", "last none", "cpu")
                per = 2 * visits
                table.add("%-6s %-10s | %8.3f %8.3f %6.2f %6s | %8.3f %8.3f %6.2f %6s | %24s | %-4s last / first"
                          % ("visit", form, last / per * 1e3, first / per * 1e3, last / first, "",
                             last_cpu / per * 1e3, first_cpu / per * 1e3, last_cpu / first_cpu, "", "",
                             table.verdict(last / first <= VISIT_LIMIT and last_cpu / first_cpu <= VISIT_LIMIT)))

            for name in ("large", "small"):
                shutil.rmtree(files[name][0])

        if "load" in measures:
            # One site whose one sample holds 100,000 directions, shown, in every form: the
            # run that selects it and continues less the run that stops at the selection screen.
            lines = ["COL,PA,1,x", "SIT,1,15,6,87,-23,30,15,-46,37,40,760.04,1.25", "BLO,1,1,10,5,3,45.56,12.34,7",
                     'AMO,a,1.5,2.25,"x","y",1,2,"z",3,4']
            for k in range(100000):
                lines.append('DIR,%d.%d,%d.%d,1.%d,"%d,%d"' % (k % 360, k % 10, k % 90, k % 7, k % 9,
                                                             (k * 7919) % 1000, (k * 7919) % 1000 + 50))
            one_sample = ("\r\n".join(lines) + "\r\n").encode()
            for form in forms:
                d = os.path.join(work, "one-sample-" + form.replace(" ", "-"))
                os.makedirs(d, exist_ok=True)
                if form == "written":
                    # What a finish makes of it: one direction marked, its mean kept and merged.
                    write(d + "/DADOS.TXT", one_sample)
                    keys(d + "/merge.keys", ["Enter", "C", "Enter", "M", "G", "F"])
                    run([program, "--keys", "merge.keys", "DADOS.TXT"], d, expect=0)
                    for name in os.listdir(d):
                        if name != "DADOS.TXT":
                            os.remove(os.path.join(d, name))
                    with open(d + "/DADOS.TXT", "rb") as f:
                        write(d + "/DADOS.TXT", f.read(), sync=True)
                else:
                    write(d + "/DADOS.TXT", to_form(one_sample, form), sync=True)
                keys(d + "/at.keys", [])
                keys(d + "/visit.keys", ["Enter", "C"])
                shown = [program, "--keys", "visit.keys", "DADOS.TXT"]
                start = [program, "--keys", "at.keys", "DADOS.TXT"]
                s = rounds([("shown", None, lambda: run(shown, d, expect=3)),
                            ("start", None, lambda: run(start, d, expect=3))], count)
                wall, walls = difference(s, "shown", "start", "wall")
                cpu, cpus = difference(s, "shown", "start", "cpu")
                shown_ir, start_ir = ir(shown, d), ir(start, d)
                irs = ("%7.0fM %17s" % ((shown_ir - start_ir) / 1e6, "beyond start-up")
                       if None not in (shown_ir, start_ir) else " " * 24)
                table.add("%-6s %-10s | %8.1f %8.1f %6s %6s | %8.1f %8.1f %6s %6s | %s | %-4s ms beyond start-up"
                          " (median %.1f)"
                          % ("100k", form, wall * 1e3, minimum(s["start"], "wall") * 1e3, "", "",
                             cpu * 1e3, minimum(s["start"], "cpu") * 1e3, "", "", irs,
                             table.verdict(wall <= LOAD_LIMIT), statistics.median(walls) * 1e3))
                shutil.rmtree(d)
    finally:
        if keep is None:
            shutil.rmtree(work, ignore_errors=True)

    print()
    print("targets (ratios of the minimums): scan <= %g x wc -l; merge <= %g x copy + fsync + rename + folder"
          " fsync (%s), with at most %d fsyncs;" % (SCAN_LIMIT, MERGE_LIMIT, os.path.basename(copy_sync), MERGE_SYNCS))
    print("         100,000 directions shown <= %g ms beyond start-up; M then G <= %g us of CPU per site;"
          % (LOAD_LIMIT * 1e3, MEAN_LIMIT * 1e6))
    print("         a visit of the last sites <= %g x one of the first (wall and CPU)." % VISIT_LIMIT)
    print("scan: launch to the selection screen and out (85 MB, 9,600 sites); merge: the run ending with F less")
    print("the same run without F (8.5 MB, 960 sites); M G: 960 sites, each with M and G, less the same run")
    print("without them; visit: one load and draw of the first or the last sites, from runs going back and")
    print("forth with P and V, less the same run without them.")
    print("%s" % ("all targets met" if table.misses == 0 else "%d targets missed" % table.misses))
    return 0


if __name__ == "__main__":
    sys.exit(main())
