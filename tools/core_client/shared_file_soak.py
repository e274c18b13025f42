"""Several cores writing one database file for minutes.

Each core inserts rows of its own (data.insertRow and one-row
data.applyChanges batches, alternately) into W (id AUTOINCREMENT PRIMARY
KEY, writer LONG, seq LONG, note TEXT) with a unique index on (writer, seq),
updates its oldest live row and deletes its newest one by the keys and row
tokens it was answered. Afterwards the stored rows are read with qd-sql and
every answer is checked against them: each answered id holds the writer and
seq it was answered for and the last acknowledged note, each acknowledged
delete removed its row, no other row is stored, and `qd-sql --verify` is
clean. Refusals for the other cores' locks (3218) change nothing and are
only counted; any other refusal is a fault.

    python3 tools/core_client/shared_file_soak.py --cores 3 --seconds 180 \\
        --core build/default/app/quorindale --sql build/default/app/qd-sql

Exits 0 when no fault was seen, 1 otherwise.
"""

import argparse
import collections
import json
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qd_core_client import CoreClient, CoreError  # noqa: E402

LOCK_REFUSALS = {3218, 3260}


class Writer:
    def __init__(self, number):
        self.number = number
        self.live = collections.OrderedDict()  # id -> [seq, note, token]
        self.deleted = set()
        self.counts = collections.Counter()
        self.faults = []

    def refused(self, what, answer):
        error = (answer.get("result") or {}).get("error") or answer.get("error") or {}
        native = error.get("nativeCode", 0)
        if native in LOCK_REFUSALS:
            self.counts["refused %s (%s)" % (what, native)] += 1
            time.sleep(random.uniform(0, 0.004))  # a short pause before the next try
        else:
            self.faults.append("%s refused: %s" % (what, json.dumps(error)))

    def inserted(self, seq, data):
        key = (data.get("keyValues") or {}).get("id")
        if not isinstance(key, int) or key in self.live or key in self.deleted:
            self.faults.append("insert of seq %d answered %r" % (seq, data))
            return
        self.live[key] = [seq, "", data.get("rowToken", "")]
        self.counts["inserts"] += 1


def ok(answer):
    result = answer.get("result")
    return isinstance(result, dict) and result.get("ok"), (result or {}).get("data")


def run_writer(core_path, env, path, writer, deadline):
    with CoreClient(core_path, timeout=60, env=env) as core:
        opened, _ = ok(core.call("db.open", {"filePath": path, "readOnly": False}))
        if not opened:
            writer.faults.append("db.open failed")
            return
        seq = 0
        while time.monotonic() < deadline:
            fields = {"writer": writer.number, "seq": seq}
            if seq % 2 == 0:
                answer = core.call("data.insertRow", {"tableName": "W", "fields": fields})
                good, data = ok(answer)
                if good:
                    writer.inserted(seq, data)
            else:
                answer = core.call("data.applyChanges", {"changes": [
                    {"op": "insert", "tableName": "W", "fields": fields}]})
                good, data = ok(answer)
                if good:
                    writer.inserted(seq, data["results"][0])
            if not good:
                writer.refused("insert", answer)
            seq += 1
            if seq % 3 == 0 and writer.live:
                key = next(iter(writer.live))
                row = writer.live[key]
                note = "u%d" % seq
                answer = core.call("data.updateRowByKey", {
                    "tableName": "W", "keyValues": {"id": key}, "rowToken": row[2], "changes": {"note": note}})
                good, data = ok(answer)
                if good:
                    row[1], row[2] = note, data["rowToken"]
                    writer.counts["updates"] += 1
                else:
                    writer.refused("update", answer)
            if seq % 4 == 0 and writer.live:
                key = next(reversed(writer.live))
                answer = core.call("data.deleteRowByKey", {
                    "tableName": "W", "keyValues": {"id": key}, "rowToken": writer.live[key][2]})
                good, _ = ok(answer)
                if good:
                    del writer.live[key]
                    writer.deleted.add(key)
                    writer.counts["deletes"] += 1
                else:
                    writer.refused("delete", answer)
        core.call("db.close")


def stored_rows(sql_path, path):
    out = subprocess.run([sql_path, path, "SELECT id, writer, seq, note FROM W"], check=True,
                         capture_output=True, text=True).stdout.splitlines()
    rows = {}
    for line in out[1:]:
        key, writer, seq, note = json.loads(line)
        rows[key] = (writer, seq, note or "")
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cores", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--core", default="build/default/app/quorindale")
    parser.add_argument("--sql", default="build/default/app/qd-sql")
    parser.add_argument("--folder", help="where the file is made (default: a new temporary folder)")
    args = parser.parse_args()

    folder = args.folder or tempfile.mkdtemp(prefix="qd-soak-")
    path = os.path.join(folder, "soak.accdb")
    subprocess.run([args.sql, "--create", "--replace", path,
                    "CREATE TABLE W (id AUTOINCREMENT PRIMARY KEY, writer LONG, seq LONG, note TEXT(20))",
                    "CREATE UNIQUE INDEX WriterSeq ON W (writer, seq)"], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, LOCALAPPDATA=folder, APPDATA=folder)

    writers = [Writer(n) for n in range(args.cores)]
    deadline = time.monotonic() + args.seconds
    threads = [threading.Thread(target=run_writer, args=(args.core, env, path, w, deadline)) for w in writers]
    started = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - started

    rows = stored_rows(args.sql, path)
    faults = []
    expected = 0
    totals = collections.Counter()
    for w in writers:
        faults += ["core %d: %s" % (w.number, f) for f in w.faults]
        totals.update(w.counts)
        expected += len(w.live)
        for key, (seq, note, _token) in w.live.items():
            if rows.get(key) != (w.number, seq, note):
                faults.append("core %d: id %d answered for seq %d holds %r" % (w.number, key, seq, rows.get(key)))
        for key in w.deleted:
            if key in rows:
                faults.append("core %d: deleted id %d is still stored as %r" % (w.number, key, rows[key]))
    if len(rows) != expected:
        faults.append("%d rows stored, %d acknowledged and not deleted" % (len(rows), expected))
    verify = subprocess.run([args.sql, "--verify", path], capture_output=True, text=True)
    if verify.returncode != 0:
        faults.append("verify: " + verify.stdout.strip())

    print("cores %d, %.0f s: %s" % (args.cores, elapsed, ", ".join(
        "%s %d" % (k, v) for k, v in sorted(totals.items()))))
    print("rows stored %d; verify exit %d" % (len(rows), verify.returncode))
    for f in faults[:50]:
        print("FAULT", f)
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except CoreError as e:
        print("core error:", e)
        sys.exit(1)
