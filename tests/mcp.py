"""Helpers for end-to-end tests that drive the server binary over pipes.

Every e2e_*.py test file is run as `python3 e2e_x.py /path/to/binary`; call
`mcp.main()` at the bottom of the file instead of unittest.main().
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

BINARY = None


class Server:
    """One running server. Requests are written as lines, responses read as
    lines; `raw_*` methods keep the bytes exact for byte-for-byte checks."""

    def __init__(self, workspace, args=None, env=None, log_level="debug"):
        self.workspace = workspace
        cmd = [BINARY]
        if workspace is not None:
            cmd += ["--workspace-root", workspace]
        if log_level is not None:
            cmd += ["--log-level", log_level]
        cmd += list(args or [])
        full_env = dict(os.environ)
        if env:
            full_env.update(env)
        self.stderr_file = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.stderr_file, env=full_env)
        self._next_id = 0

    def send_raw(self, data: bytes):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def read_raw_line(self) -> bytes:
        return self.proc.stdout.readline()

    def request(self, method, params=None, id_=None):
        """Sends a request and returns the decoded response."""
        if id_ is None:
            self._next_id += 1
            id_ = self._next_id
        msg = {"jsonrpc": "2.0", "id": id_, "method": method}
        if params is not None:
            msg["params"] = params
        self.send_raw(json.dumps(msg).encode() + b"\n")
        line = self.read_raw_line()
        if not line:
            raise AssertionError("server closed its output; stderr:\n" + self.stderr())
        return json.loads(line)

    def call(self, tool, arguments=None, raw_arguments=False):
        """tools/call; returns the result object (content, structuredContent,
        isError)."""
        params = {"name": tool}
        if arguments is not None or raw_arguments:
            params["arguments"] = arguments
        resp = self.request("tools/call", params)
        if "result" not in resp:
            raise AssertionError("no result: %r" % resp)
        return resp["result"]

    def close(self, timeout=30):
        """Closes standard input and returns the exit status."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        try:
            return self.proc.wait(timeout=timeout)
        finally:
            self.proc.stdout.close()

    def stderr(self):
        self.stderr_file.seek(0)
        return self.stderr_file.read().decode("utf-8", "replace")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.close()


def text(result):
    return result["content"][0]["text"]


def main():
    global BINARY
    if len(sys.argv) < 2:
        sys.exit("usage: %s /path/to/pavikbuilder-mcp" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
