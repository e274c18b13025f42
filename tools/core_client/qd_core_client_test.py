"""The Python client against the real core: the handshake, the control
methods, a database session with its notifications, and the error answers
that docs/core-protocol.md describes.

Run: QD_CORE=build/default/app/quorindale QD_SQL=build/default/app/qd-sql python3 -m unittest ...
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qd_core_client import CoreClient, CoreError  # noqa: E402

CORE = os.environ.get("QD_CORE", "build/default/app/quorindale")
QD_SQL = os.environ.get("QD_SQL", "build/default/app/qd-sql")


class CoreProtocolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        # The core's crash log goes to the scratch folder, not the user's.
        self.env = dict(os.environ, LOCALAPPDATA=self.dir.name)
        self.db = os.path.join(self.dir.name, "shop.accdb")
        subprocess.run([QD_SQL, "--create", self.db], check=True, stdout=subprocess.DEVNULL)

    def tearDown(self):
        self.dir.cleanup()

    def test_handshake_and_control_methods(self):
        with CoreClient(CORE, timeout=20, env=self.env) as core:
            self.assertEqual(core.hello["protocol"], "qd-bridge/1")
            self.assertEqual(core.hello["maxFrameBytes"], 16777216)
            self.assertIn("data.queryPage", core.hello["capabilities"])
            self.assertEqual(core.data("core.ping"), {"alive": True})
            version = core.data("api.getVersion")
            self.assertEqual(version["coreBuild"], core.hello["coreBuild"])
            self.assertEqual(core.data("op.cancel", {"operationId": "op-9"}),
                             {"accepted": True, "state": "cancelling"})
            unknown = core.call("no.such")
            self.assertEqual(unknown["error"]["code"], -32601)
            self.assertEqual(unknown["error"]["message"], "Method not found: no.such")
        self.assertEqual(core.process.returncode, 0)

    def test_a_session_with_the_parameters_each_method_takes(self):
        with CoreClient(CORE, timeout=20, env=self.env) as core:
            closed = core.call("schema.listTables")["result"]
            self.assertFalse(closed["ok"])
            self.assertEqual(closed["error"]["code"], "DB_NOT_OPEN")

            opened = core.data("db.open", {"filePath": self.db, "readOnly": "false"})
            self.assertEqual(opened["dbId"], "db_1")
            self.assertFalse(opened["readOnly"])
            core.data("schema.createTable", {"tableName": "Customers", "columns": [
                {"name": "Id", "type": "Long", "primaryKey": True},
                {"name": "Name", "type": "Text", "size": 50}]})
            for key, name in [(1, "Zoë"), (2, "دانة"), (3, "東京")]:
                inserted = core.data("data.insertRow", {"tableName": "Customers", "fields": {"Id": key, "Name": name}})
                self.assertEqual(inserted["keyValues"], {"Id": key})
            tables = [t["name"] for t in core.data("schema.listTables")["tables"]]
            self.assertIn("Customers", tables)

            page = core.data("data.queryPage", {"source": "Customers", "offset": 0, "limit": 2})
            self.assertEqual([c["name"] for c in page["columns"]], ["Id", "Name"])
            self.assertEqual([r["values"] for r in page["rows"]], [[1, "Zoë"], [2, "دانة"]])
            self.assertTrue(page["hasMore"])

            token = page["rows"][0]["rowToken"]
            core.data("data.updateRowByKey", {"tableName": "Customers", "keyValues": {"Id": 1}, "rowToken": token,
                                              "changes": {"Name": "Zoe"}})
            core.data("data.deleteRowByKey", {"tableName": "Customers", "keyValues": {"Id": 3}})
            rest = core.data("data.queryPage", {"source": "SELECT Name FROM Customers ORDER BY Id"})
            self.assertEqual([r["values"] for r in rest["rows"]], [["Zoe"], ["دانة"]])

            # The notifications of the changes, in order.
            kinds = [(m, p.get("kind")) for m, p in core.notifications]
            self.assertEqual(kinds, [("schema.changed", "table.created"), ("data.changed", "insert"),
                                     ("data.changed", "insert"), ("data.changed", "insert"),
                                     ("data.changed", "update"), ("data.changed", "delete")])

            # A parameter under another method's name is not read.
            wrong = core.call("data.queryPage", {"tableName": "Customers"})["result"]
            self.assertFalse(wrong["ok"])
            self.assertIn("cannot find the input table or query ''", wrong["error"]["message"])

            # db.closed follows the answer of db.close: the next answer comes after it.
            self.assertEqual(core.data("db.close"), {"closed": True})
            core.data("core.ping")
            self.assertEqual(core.notifications[-1], ("db.closed", {"dbId": "db_1", "reason": "CLOSED"}))

    def test_refuses_a_connection_that_breaks_the_frame_rules(self):
        core = CoreClient(CORE, timeout=20, env=self.env)
        core._sock.sendall(b"\x00\x00\x00\x00")  # a zero length breaks the stream
        core.process.wait(timeout=20)
        self.assertEqual(core.process.returncode, 3)
        with self.assertRaises((CoreError, OSError)):
            core.call("core.ping")
        core.close()


if __name__ == "__main__":
    unittest.main()
