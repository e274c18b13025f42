#!/usr/bin/env python3
"""Damaged-file sweep: how the engine answers on files whose structure is damaged.

Builds one small varied database with qd-sql, then makes damaged copies of it:
a flipped bit or a changed byte in the structure of a definition page, a data
page, an index page or a long-value page (headers, slot tables, the framing of
rows, long-value references and chain links, index entries; not the stored
values themselves, which carry no redundancy any reader could check). On each
copy it runs `qd-sql --verify`, a set of reads, and a few writes each followed
by the reads again, and compares every answer with the undamaged file's.

An answer is
  same     as on the undamaged file,
  error    a refusal (the damage error or another),
  silent   different from the undamaged file's without an error,
  crash    the process died of a signal, or hung.
A refused write must leave the copy byte-identical.

Usage: damage_sweep.py [--qd-sql PATH] [--copies N] [--seed S] [--jobs J] [--keep DIR] [--list]
Exit status 0 when the bars hold: no silent answer on damage --verify reports,
at most 5 silent answers per 400 copies overall, none after a write, no crash
and no changed file after a refused write.
"""

import argparse
import concurrent.futures
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

PAGE = 4096
TIMEOUT = 60

LONG_MEMO = "".join(chr(ord("a") + i % 26) for i in range(5000))
MID_MEMO = "".join(chr(ord("A") + i % 26) for i in range(600))

SETUP = [
    "CREATE TABLE T (id AUTOINCREMENT PRIMARY KEY, grp LONG, code TEXT(20), n DOUBLE, d DATETIME, "
    "s TEXT(100), m MEMO)",
    "CREATE INDEX ixGrp ON T (grp)",
    "CREATE UNIQUE INDEX ixCode ON T (code)",
    "CREATE TABLE U (k LONG PRIMARY KEY, t TEXT(50), note MEMO)",
]


def insert_rows():
    out = []
    for i in range(1, 301):
        memo = LONG_MEMO[i % 7:] if i % 10 == 0 else MID_MEMO[i % 5:] if i % 7 == 0 else "short %d" % i
        out.append(
            "INSERT INTO T (grp, code, n, d, s, m) VALUES (%d, 'C%04d', %s, #2024-%02d-%02d#, 'name %d', '%s')"
            % (i % 13, i, i * 1.25, 1 + i % 12, 1 + i % 28, i, memo))
    for k in range(1, 41):
        out.append("INSERT INTO U (k, t, note) VALUES (%d, 'u%d', '%s')" % (k * 3, k, MID_MEMO[: 20 + k * 9]))
    return out


READS = [
    "SELECT COUNT(*) FROM T",
    "SELECT id, grp, code, n, d, s, m FROM T ORDER BY id",
    "SELECT * FROM T WHERE id = 100",
    "SELECT COUNT(*) FROM T WHERE id BETWEEN 75 AND 150",
    "SELECT id FROM T WHERE grp = 7 ORDER BY id",
    "SELECT id, s FROM T WHERE code = 'C0123'",
    "SELECT TOP 5 id, s FROM T ORDER BY id DESC",
    "SELECT SUM(n), MAX(d), COUNT(m) FROM T",
    "SELECT id, m FROM T WHERE id IN (10, 20, 70, 140)",
    "SELECT k, t, note FROM U ORDER BY k",
    "SELECT t FROM U WHERE k = 60",
]

WRITES = [
    "INSERT INTO T (grp, code, n, d, s, m) VALUES (3, 'NEW1', 1.5, #2024-01-02#, 'new', '%s')" % LONG_MEMO[:6000 - 1000],
    "UPDATE T SET s = 'changed', m = '%s' WHERE id = 100" % MID_MEMO[:300],
    "DELETE FROM T WHERE id BETWEEN 200 AND 210",
    "UPDATE T SET n = n + 1 WHERE grp = 3",
    "INSERT INTO U (k, t, note) VALUES (999, 'u999', 'fresh')",
    "DELETE FROM T WHERE id = 70",
]


def run(qd_sql, args, timeout=TIMEOUT):
    """(kind, text): kind is ok, error or crash."""
    try:
        p = subprocess.run([qd_sql] + args, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return "crash", "timed out"
    if p.returncode < 0:
        return "crash", "signal %d" % -p.returncode
    out = p.stdout.decode("utf-8", "replace")
    if p.returncode != 0:
        return "error", (out + p.stderr.decode("utf-8", "replace")).strip()[-400:]
    return "ok", out


# ---- reading the undamaged file's structure -----------------------------------


def le16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def le32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def definition_sites(page, tdef):
    """Offsets of a single-page definition that readers interpret: the header,
    the counters, the column blocks and the index blocks and entries (names,
    whose change is no damage but another name, are left out)."""
    sites = list(range(0, 63))
    real = le32(page, 51)
    columns = le16(page, 45)
    indexes = le32(page, 47)
    pos = 63 + 12 * real
    sites += range(63, pos)
    sites += range(pos, pos + 25 * columns)
    pos += 25 * columns
    for _ in range(columns):
        if pos + 2 > PAGE:
            return sites
        pos += 2 + le16(page, pos)
    sites += range(pos, min(PAGE, pos + 52 * real + 28 * indexes))
    return [s for s in sites if s < PAGE]


def row_sites(page, start, end):
    """The framing of a row: its column count, and from its end the null mask,
    the variable-column count, its offset table and the end-of-data word."""
    if end - start < 6:
        return []
    columns = le16(page, start)
    mask = (columns + 7) // 8
    sites = [start, start + 1]
    t = end - mask
    if t - 2 < start:
        return sites
    var = le16(page, t - 2)
    sites += [t - 2, t - 1]
    for j in range(var + 1):
        o = t - 4 - 2 * j
        if o < start:
            break
        sites += [o, o + 1]
    return sites


def memo_references(page, start, end, memo_offsets):
    """Where the 12-byte long-value references of a row's Memo columns start,
    found through the row's variable offset table."""
    if end - start < 8:
        return
    mask = (le16(page, start) + 7) // 8
    t = end - mask
    var = le16(page, t - 2)
    for j in memo_offsets:
        if j < var:
            a = start + le16(page, t - 4 - 2 * j)
            if a + 12 <= end:
                yield a


def long_value_reference_sites(page, start, end, memo_offsets):
    """The length, flags, row and page of a row's long-value references."""
    sites = []
    for a in memo_references(page, start, end, memo_offsets):
        sites += range(a, a + 8)
    return sites


def memo_variable_indexes(tdef):
    """The variable-column indexes of a definition's Memo columns."""
    pos = 63 + 12 * le32(tdef, 51)
    out = []
    for _ in range(le16(tdef, 45)):
        if tdef[pos] == 12:
            out.append(le16(tdef, pos + 7))
        pos += 25
    return out


def live_rows(page):
    """(start, end) of each plain row of a data page."""
    n = le16(page, 12)
    starts = sorted({le16(page, 14 + 2 * i) & 0x1FFF for i in range(n)})
    for i in range(n):
        w = le16(page, 14 + 2 * i)
        if w & 0xC000:
            continue
        s = w & 0x1FFF
        higher = [x for x in starts if x > s]
        yield s, higher[0] if higher else PAGE


def data_page_sites(page, memo_var_index):
    n = le16(page, 12)
    sites = list(range(0, 14)) + list(range(14, 14 + 2 * n))
    for s, e in live_rows(page):
        sites += row_sites(page, s, e)
        sites += long_value_reference_sites(page, s, e, memo_var_index)
    return sites


def long_value_page_sites(page, chained):
    """The header and slot of a long-value page, and on a chain's page the
    link in front of its row (a single row holds nothing but the value)."""
    sites = list(range(0, 16))
    s = le16(page, 14) & 0x1FFF
    if chained and s + 4 <= PAGE:
        sites += range(s, s + 4)
    return sites


def chained_pages(data, tdefs):
    """The long-value pages of chains: from the chained references of every
    row of the tables, along their links."""
    starts = []
    for p in range(3, len(data) // PAGE):
        b = data[p * PAGE:(p + 1) * PAGE]
        if b[0] != 1 or le32(b, 4) not in tdefs:
            continue
        memo = memo_variable_indexes(tdefs[le32(b, 4)])
        for st, en in live_rows(b):
            for a in memo_references(b, st, en, memo):
                if b[a + 3] == 0:
                    starts.append(b[a + 5] | b[a + 6] << 8 | b[a + 7] << 16)
    chained = set()
    for p in starts:
        while 0 < p < len(data) // PAGE and p not in chained:
            chained.add(p)
            b = data[p * PAGE:(p + 1) * PAGE]
            s = le16(b, 14) & 0x1FFF
            p = b[s + 1] | b[s + 2] << 8 | b[s + 3] << 16
    return chained


def index_page_sites(page):
    used = 3616 - le16(page, 2)
    return list(range(0, 27)) + list(range(27, 27 + (used + 7) // 8)) + list(range(480, 480 + max(0, used)))


def classify_pages(data):
    """Damage sites per kind of page: {kind: [(page, [offsets])]}"""
    pages = len(data) // PAGE
    name_t = "grp".encode("utf-16-le")
    name_u = "note".encode("utf-16-le")
    tdefs = {}
    for p in range(3, pages):
        b = data[p * PAGE:(p + 1) * PAGE]
        if b[0] == 2 and (name_t in b or name_u in b):
            tdefs[p] = b
    kinds = {"definition": [], "data": [], "index": [], "long value": []}
    chained = chained_pages(data, tdefs)
    for p, b in tdefs.items():
        kinds["definition"].append((p, definition_sites(b, p)))
    for p in range(3, pages):
        b = data[p * PAGE:(p + 1) * PAGE]
        if b[0] == 1 and b[4:8] == b"LVAL":
            kinds["long value"].append((p, long_value_page_sites(b, p in chained)))
        elif b[0] == 1 and le32(b, 4) in tdefs:
            kinds["data"].append((p, data_page_sites(b, memo_variable_indexes(tdefs[le32(b, 4)]))))
        elif b[0] in (3, 4) and le32(b, 4) in tdefs:
            kinds["index"].append((p, index_page_sites(b)))
    return kinds


# ---- one damaged copy -----------------------------------------------------------


def read_all(qd_sql, path, reads, healthy):
    out = []
    for q, want in zip(reads, healthy):
        kind, text = run(qd_sql, [path, q])
        if kind == "ok" and text != want:
            kind = "silent"
        elif kind == "ok":
            kind = "same"
        out.append((q, kind, text if kind != "same" else ""))
    return out


def examine(job):
    qd_sql, work, number, what, damaged, writes, healthy = job
    folder = os.path.join(work, "copy%04d" % number)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "d.accdb")
    with open(path, "wb") as f:
        f.write(damaged)
    result = {"copy": number, "damage": what}
    kind, report = run(qd_sql, ["--verify", path])
    result["verify"] = "crash" if kind == "crash" else "clean" if kind == "ok" else "reports"
    result["verifyText"] = report[-300:] if kind != "ok" else ""
    with open(path, "wb") as f:
        f.write(damaged)  # an open may have rolled nothing back, but be sure
    result["reads"] = read_all(qd_sql, path, READS, healthy["reads"])
    result["writes"] = []
    for w in writes:
        with open(path, "wb") as f:
            f.write(damaged)
        kind, text = run(qd_sql, [path, WRITES[w]])
        entry = {"write": WRITES[w][:70], "kind": kind, "text": text[-300:] if kind != "ok" else ""}
        with open(path, "rb") as f:
            after = f.read()
        if kind == "error":
            entry["unchanged"] = after == damaged
        elif kind == "ok":
            entry["answer"] = "same" if text == healthy["writes"][w]["answer"] else "silent"
            if entry["answer"] == "silent":
                entry["text"] = text[-200:]
            entry["reads"] = read_all(qd_sql, path, READS, healthy["writes"][w]["reads"])
        result["writes"].append(entry)
    shutil.rmtree(folder, ignore_errors=True)
    return result


def damage_copy(rng, data, kinds):
    kind = rng.choices(["definition", "data", "index", "long value"], weights=[25, 30, 30, 15])[0]
    page, sites = rng.choice(kinds[kind])
    offset = rng.choice(sites)
    b = bytearray(data)
    at = page * PAGE + offset
    if rng.random() < 0.6:
        bit = rng.randrange(8)
        b[at] ^= 1 << bit
        what = "%s page %d, offset %d: bit %d flipped" % (kind, page, offset, bit)
    else:
        value = rng.choice([0, 0xFF, rng.randrange(256)])
        if value == b[at]:
            value ^= 0x01
        b[at] = value
        what = "%s page %d, offset %d: byte set to %d" % (kind, page, offset, value)
    return kind, what, bytes(b)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_qd = os.path.join(here, "..", "..", "build", "default", "app", "qd-sql")
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--qd-sql", default=default_qd)
    ap.add_argument("--copies", type=int, default=400)
    ap.add_argument("--seed", type=int, default=60)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--keep", help="write every damaged copy with a silent answer into this folder")
    ap.add_argument("--list", action="store_true", help="list every copy that answered silently or crashed")
    args = ap.parse_args()
    qd_sql = os.path.abspath(args.qd_sql)
    work = tempfile.mkdtemp(prefix="qd_damage_sweep_")
    try:
        base = os.path.join(work, "base.accdb")
        kind, text = run(qd_sql, ["--create", base] + SETUP)
        if kind != "ok":
            sys.exit("cannot create the database: " + text)
        script = ";\n".join(insert_rows()) + ";\n"
        p = subprocess.run([qd_sql, base], input=script.encode(), capture_output=True)
        if p.returncode != 0:
            sys.exit("cannot fill the database: " + p.stderr.decode())
        kind, text = run(qd_sql, ["--verify", base])
        if kind != "ok":
            sys.exit("the undamaged database does not verify:\n" + text)
        with open(base, "rb") as f:
            data = f.read()

        # The undamaged answers, and the answers after each write.
        healthy = {"reads": [], "writes": []}
        for q in READS:
            kind, text = run(qd_sql, [base, q])
            if kind != "ok":
                sys.exit("the undamaged database refuses %s: %s" % (q, text))
            healthy["reads"].append(text)
        for w in WRITES:
            copy = os.path.join(work, "written.accdb")
            shutil.copyfile(base, copy)
            kind, answer = run(qd_sql, [copy, w])
            if kind != "ok":
                sys.exit("the undamaged database refuses %s: %s" % (w[:60], answer))
            reads = []
            for q in READS:
                kind, text = run(qd_sql, [copy, q])
                reads.append(text)
            healthy["writes"].append({"answer": answer, "reads": reads})
            os.remove(copy)

        kinds = classify_pages(data)
        rng = random.Random(args.seed)
        jobs = []
        for n in range(args.copies):
            kind, what, damaged = damage_copy(rng, data, kinds)
            writes = rng.sample(range(len(WRITES)), 2)
            jobs.append((qd_sql, work, n, (kind, what), damaged, writes, healthy))
        damaged_of = {n: job[4] for n, job in enumerate(jobs)}

        results = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for r in pool.map(examine, jobs):
                results.append(r)

        summarise(results, args, damaged_of)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def summarise(results, args, damaged_of):
    copies = len(results)
    per_kind = {}
    silent_reported = silent_unreported = silent_after_write = crashes = changed_refusals = 0
    silent_copies = set()
    refused_writes = run_writes = writes_on_reported = refused_on_reported = 0
    lines = []
    for r in results:
        kind, what = r["damage"]
        k = per_kind.setdefault(kind, {"copies": 0, "reported": 0, "silent": 0, "errors": 0})
        k["copies"] += 1
        reported = r["verify"] == "reports"
        k["reported"] += reported
        if r["verify"] == "crash":
            crashes += 1
            lines.append("copy %d (%s): verify crashed" % (r["copy"], what))
        for q, how, text in r["reads"]:
            if how == "silent":
                k["silent"] += 1
                silent_copies.add(r["copy"])
                if reported:
                    silent_reported += 1
                else:
                    silent_unreported += 1
                lines.append("copy %d (%s; verify %s): %s answered %s" % (r["copy"], what, r["verify"], q, text[:160].replace("\n", " | ")))
            elif how == "error":
                k["errors"] += 1
            elif how == "crash":
                crashes += 1
                lines.append("copy %d (%s): %s crashed: %s" % (r["copy"], what, q, text))
        for w in r["writes"]:
            if w["kind"] == "crash":
                crashes += 1
                lines.append("copy %d (%s): %s crashed" % (r["copy"], what, w["write"]))
                continue
            writes_on_reported += reported
            if w["kind"] == "error":
                refused_writes += 1
                refused_on_reported += reported
                if not w.get("unchanged", True):
                    changed_refusals += 1
                    lines.append("copy %d (%s): refused %s changed the file" % (r["copy"], what, w["write"]))
                continue
            run_writes += 1
            if w["answer"] == "silent":
                silent_after_write += 1
                silent_copies.add(r["copy"])
                lines.append("copy %d (%s; verify %s): %s answered %s" % (r["copy"], what, r["verify"], w["write"], w["text"][:120]))
            for q, how, text in w["reads"]:
                if how == "silent":
                    silent_after_write += 1
                    silent_copies.add(r["copy"])
                    lines.append("copy %d (%s; verify %s): after %s, %s answered %s" % (
                        r["copy"], what, r["verify"], w["write"][:40], q, text[:160].replace("\n", " | ")))
                elif how == "crash":
                    crashes += 1
                    lines.append("copy %d (%s): after %s, %s crashed" % (r["copy"], what, w["write"][:40], q))
    print("damaged copies: %d (seed %d)" % (copies, args.seed))
    for kind, k in sorted(per_kind.items()):
        print("  %-11s %3d copies, --verify reports %3d, reads refused %4d, silent %3d" % (
            kind, k["copies"], k["reported"], k["errors"], k["silent"]))
    print("silent answers of reads: %d on damage --verify reports, %d on damage it does not" % (
        silent_reported, silent_unreported))
    print("writes: %d refused (%d of them on damage --verify reports, of %d writes there), %d ran" % (
        refused_writes, refused_on_reported, writes_on_reported, run_writes))
    print("silent answers after a write: %d" % silent_after_write)
    print("silent answers in all: %d in %d copies; crashes or hangs: %d; refused writes that changed the file: %d" % (
        silent_reported + silent_unreported + silent_after_write, len(silent_copies), crashes, changed_refusals))
    if args.list or lines:
        for line in lines:
            print("  " + line)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        for n in sorted(silent_copies):
            with open(os.path.join(args.keep, "copy%04d.accdb" % n), "wb") as f:
                f.write(damaged_of[n])
    total_silent = silent_reported + silent_unreported + silent_after_write
    bar_overall = total_silent * 400 <= 5 * max(copies, 1)
    ok = silent_reported == 0 and silent_after_write == 0 and bar_overall and crashes == 0 and changed_refusals == 0
    print("bars: %s" % ("hold" if ok else "do not hold"))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
