"""A small client of the studio's windowless core (see docs/core-protocol.md).

The caller plays the host: it listens on a Unix-domain socket, starts
`quorindale --pipe PATH --session TOKEN --parent PID`, accepts the one
connection of the process it started (same user, same pid), checks the
core's hello, answers with host.hello and then sends JSON-RPC requests in
length-prefixed frames.

    with CoreClient("build/default/app/quorindale") as core:
        print(core.call("db.open", {"filePath": "/tmp/shop.accdb", "readOnly": "false"}))
"""

import json
import os
import secrets
import select
import socket
import struct
import subprocess
import tempfile
import time

MAX_FRAME_BYTES = 16777216


class CoreError(Exception):
    """The core broke the protocol, ended, or did not answer in time."""


class CoreClient:
    def __init__(self, executable, timeout=30.0, env=None, on_request=None):
        """executable: the quorindale program. on_request(method, params)
        answers the core's own requests (ui.msgBox, ...); by default each
        gets an empty result."""
        self.timeout = timeout
        self.notifications = []  # (method, params) in arrival order
        self.hello = None  # params of the core's hello
        self._on_request = on_request or (lambda method, params: {})
        self._next = 0
        self._folder = tempfile.mkdtemp(prefix="qd-core-client-")
        os.chmod(self._folder, 0o700)
        self._path = os.path.join(self._folder, "core.sock")
        self.session = secrets.token_hex(16)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            listener.bind(self._path)
            os.chmod(self._path, 0o600)
            listener.listen(1)
            listener.settimeout(0.2)
            self.process = subprocess.Popen(
                [executable, "--pipe", self._path, "--session", self.session, "--parent", str(os.getpid())],
                stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
            self._sock = self._accept(listener)
        finally:
            listener.close()
            if os.path.exists(self._path):
                os.unlink(self._path)
        self._handshake()

    # ---- connection ----------------------------------------------------

    def _accept(self, listener):
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise CoreError("the core ended before it connected: " + self._stderr())
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                continue
            creds = conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
            pid, uid, _gid = struct.unpack("3i", creds)
            if uid == os.getuid() and pid == self.process.pid:
                return conn
            conn.close()  # somebody else: refused
        raise CoreError("the core did not connect within %.0f s" % self.timeout)

    def _handshake(self):
        hello = self._read_frame()
        if hello.get("method") != "core.hello":
            raise CoreError("expected core.hello, got %r" % hello)
        if hello["params"].get("sessionToken") != self.session:
            raise CoreError("core.hello carries another session token")
        self.hello = hello["params"]
        self._write_frame({"jsonrpc": "2.0", "method": "host.hello",
                           "params": {"maxFrameBytes": MAX_FRAME_BYTES, "heartbeatMs": 5000}})

    def _stderr(self):
        try:
            return self.process.stderr.read().decode("utf-8", "replace").strip()
        except Exception:  # noqa: BLE001 - only for a message
            return ""

    # ---- frames --------------------------------------------------------

    def _write_frame(self, message):
        payload = json.dumps(message, ensure_ascii=False).encode("utf-8")
        if not 1 <= len(payload) <= MAX_FRAME_BYTES:
            raise CoreError("a frame holds 1 to %d bytes" % MAX_FRAME_BYTES)
        self._sock.sendall(struct.pack("<I", len(payload)) + payload)

    def _read_exact(self, count, deadline):
        data = b""
        while len(data) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                raise CoreError("no answer from the core in time")
            ready, _, _ = select.select([self._sock], [], [], left)
            if not ready:
                continue
            chunk = self._sock.recv(count - len(data))
            if not chunk:
                raise CoreError("the core closed the connection")
            data += chunk
        return data

    def _read_frame(self, deadline=None):
        deadline = deadline or time.monotonic() + self.timeout
        (length,) = struct.unpack("<I", self._read_exact(4, deadline))
        if not 1 <= length <= MAX_FRAME_BYTES:
            raise CoreError("broken frame length %d" % length)
        return json.loads(self._read_exact(length, deadline).decode("utf-8"))

    # ---- calls ---------------------------------------------------------

    def call(self, method, params=None, operation_id=""):
        """Sends one request and returns its whole answer (a dict). The
        core's notifications that arrive meanwhile are kept in
        notifications; its own requests are answered through on_request."""
        self._next += 1
        request_id = "py-%d" % self._next
        self._write_frame({"jsonrpc": "2.0", "id": request_id, "method": method,
                           "params": params or {}, "meta": {"operationId": operation_id}})
        deadline = time.monotonic() + self.timeout
        while True:
            frame = self._read_frame(deadline)
            if "method" in frame and "id" in frame:  # the core asks the host
                result = self._on_request(frame["method"], frame.get("params"))
                self._write_frame({"jsonrpc": "2.0", "id": frame["id"], "result": result})
            elif "method" in frame:
                self.notifications.append((frame["method"], frame.get("params")))
            elif str(frame.get("id", "")).lower() == request_id:
                return frame

    def data(self, method, params=None):
        """The data of a successful answer; CoreError with the error otherwise."""
        answer = self.call(method, params)
        result = answer.get("result")
        if not isinstance(result, dict) or not result.get("ok"):
            raise CoreError("%s failed: %s" % (method, json.dumps(answer.get("error") or result.get("error"))))
        return result.get("data")

    def close(self):
        """Asks the core to end (core.shutdown) and waits for it; returns its exit status."""
        try:
            if self.process.poll() is None:
                self.call("core.shutdown")
        except (CoreError, OSError):
            pass
        try:
            self._sock.close()
        finally:
            try:
                status = self.process.wait(timeout=self.timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                status = self.process.wait()
            if self.process.stderr:
                self.process.stderr.close()
            os.rmdir(self._folder)
        return status

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
