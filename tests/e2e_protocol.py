"""The protocol layer end to end: method table, framing, start-up settings,
exit statuses and the log, byte for byte."""
import os
import re
import subprocess
import tempfile
import time
import unittest

import mcp

INIT = (b'{"protocolVersion":"2024-11-05","capabilities":{"tools":{"listChanged":true}},'
        b'"serverInfo":{"name":"ostrel-pavik-pavikbuilder-mcp","version":"0.1.0"}}')


def run(lines, args=None, env=None, cwd=None, timeout=60):
    """Feeds `lines` (bytes) to a fresh server; returns (stdout lines, stderr, status)."""
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("QV_")}
    full_env.update(env or {})
    p = subprocess.run([mcp.BINARY] + list(args or []), input=lines, capture_output=True,
                       env=full_env, cwd=cwd, timeout=timeout)
    return p.stdout.splitlines(), p.stderr.decode("utf-8", "replace"), p.returncode


class MethodTable(unittest.TestCase):
    def setUp(self):
        self.ws = tempfile.mkdtemp()

    def test_every_row(self):
        cases = [
            (b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"x":1}}',
             b'{"jsonrpc":"2.0","id":1,"result":' + INIT + b'}'),
            (b'{"jsonrpc":"2.0","id":2,"method":"notifications/initialized"}', None),
            (b'{"jsonrpc":"2.0","method":"notifications/initialized"}', None),
            (b'{"jsonrpc":"2.0","id":3,"method":"ping"}',
             b'{"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: ping"}}'),
            (b'{"jsonrpc":"2.0","method":"ping"}',
             b'{"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: ping"}}'),
            (b'{"jsonrpc":"2.0","id":"4","method":"Initialize"}',
             b'{"jsonrpc":"2.0","id":"4","error":{"code":-32601,"message":"Method not found: Initialize"}}'),
            (b'{"jsonrpc":"2.0"}', None),
            (b'{"jsonrpc":"2.0","id":null}',
             b'{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Missing method"}}'),
            (b'{"id":5,"method":""}',
             b'{"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Missing method"}}'),
            (b'{"id":6,"method":"tools/call"}',
             b'{"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Invalid params: unexpected end of input"}}'),
            (b'{"id":7,"method":"tools/call","params":null}',
             b'{"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Missing tool name"}}'),
            (b'{"id":8,"method":"tools/call","params":{"name":""}}',
             b'{"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"Missing tool name"}}'),
            (b'{"id":9,"method":"tools/call","params":{"name":7}}',
             b'{"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"Invalid params: member \\"name\\" must be text, not a number"}}'),
            (b'{"id":10,"method":"tools/call","params":{"name":"File_Read"}}',
             b'{"jsonrpc":"2.0","id":10,"result":{"content":[{"type":"text","text":"Unknown tool: File_Read"}],"isError":true}}'),
            (b'{"id":11,"method":"tools/call","params":{"name":"\\u003cx\\u003e"}}',
             b'{"jsonrpc":"2.0","id":11,"result":{"content":[{"type":"text","text":"Unknown tool: \\u003cx\\u003e"}],"isError":true}}'),
            (b'{"id":1.0,"method":"initialize"}', b'{"jsonrpc":"2.0","id":1.0,"result":' + INIT + b'}'),
            (b'{"id":"\\u0041","method":"initialize"}',
             b'{"jsonrpc":"2.0","id":"\\u0041","result":' + INIT + b'}'),
            (b'{"id": [1, {"a" : "b c"}] ,"method":"initialize"}',
             b'{"jsonrpc":"2.0","id":[1,{"a":"b c"}],"result":' + INIT + b'}'),
            (b'{"ID":12,"METHOD":"initialize"}', b'{"jsonrpc":"2.0","id":12,"result":' + INIT + b'}'),
            (b'{"jsonrpc":"2.0","id":13,"method":"x","extra":1}',
             b'{"jsonrpc":"2.0","id":13,"error":{"code":-32601,"message":"Method not found: x"}}'),
            (b'{"jsonrpc":"2.0","id":14,"method":5}', None),
            (b'not json', None),
            (b'   ', None),
            (b'[{"id":15,"method":"initialize"}]', None),
            (b'null', None),
            (b'', None),
            (b'\r', None),
        ]
        with mcp.Server(self.ws) as s:
            for line, want in cases:
                s.send_raw(line + b"\n")
                if want is None:
                    continue
                # A marker request proves nothing was written for the silent rows.
                got = s.read_raw_line().rstrip(b"\n")
                self.assertEqual(got, want, line)
            s.send_raw(b'{"id":"end","method":"initialize"}\n')
            self.assertEqual(s.read_raw_line().rstrip(b"\n"),
                             b'{"jsonrpc":"2.0","id":"end","result":' + INIT + b'}')
            self.assertEqual(s.close(), 0)
            err = s.stderr()
        self.assertEqual(err.count('level=ERROR msg="read error"'), 4, err)
        self.assertIn('level=DEBUG msg="tool call" tool=File_Read', err)

    def test_tools_list_shape(self):
        with mcp.Server(self.ws) as s:
            tools = s.request("tools/list")["result"]["tools"]
        for t in tools:
            self.assertEqual(list(t), ["name", "description", "inputSchema"])
            schema = t["inputSchema"]
            self.assertEqual(schema["type"], "object")
            self.assertFalse(schema["additionalProperties"])
            self.assertEqual(list(schema)[-1], "additionalProperties")
            self.assertEqual(list(schema["properties"]), sorted(schema["properties"]))

    def test_shutdown_answers_then_exits(self):
        out, _, code = run(b'{"id":"s","method":"shutdown","params":[1]}\n'
                           b'{"id":2,"method":"initialize"}\n', args=["--workspace-root", self.ws])
        self.assertEqual(out, [b'{"jsonrpc":"2.0","id":"s","result":{}}'])
        self.assertEqual(code, 0)

    def test_last_line_without_line_feed_is_answered(self):
        out, _, code = run(b'{"id":1,"method":"initialize"}\r\n{"id":2,"method":"initialize"}',
                           args=["--workspace-root", self.ws])
        self.assertEqual(len(out), 2)
        self.assertEqual(code, 0)


class Framing(unittest.TestCase):
    MAX = 10 * 1024 * 1024

    def padded(self, total, id_):
        """A request line of exactly `total` bytes including its line feed."""
        head = b'{"id":%d,"method":"initialize","pad":"' % id_
        tail = b'"}\n'
        return head + b"x" * (total - len(head) - len(tail)) + tail

    def test_maximum_line(self):
        ws = tempfile.mkdtemp()
        data = (self.padded(self.MAX, 1) + self.padded(self.MAX + 1, 2) +
                b'{"id":3,"method":"initialize"}\n')
        out, err, code = run(data, args=["--workspace-root", ws])
        self.assertEqual([o[:14] for o in out], [b'{"jsonrpc":"2.', b'{"jsonrpc":"2.'])
        self.assertIn(b'"id":1,', out[0])
        self.assertIn(b'"id":3,', out[1])
        self.assertEqual(err.count('msg="read error"'), 1)
        self.assertEqual(code, 0)

    def test_split_writes_and_burst(self):
        ws = tempfile.mkdtemp()
        with mcp.Server(ws) as s:
            for b in b'{"id":1,"method":"initialize"}\n':
                s.send_raw(bytes([b]))
            self.assertIn(b'"id":1,', s.read_raw_line())
            s.send_raw(b"".join(b'{"id":%d,"method":"initialize"}\n' % i for i in range(1000)))
            ids = [re.search(rb'"id":(\d+),', s.read_raw_line()).group(1) for _ in range(1000)]
            self.assertEqual(ids, [b"%d" % i for i in range(1000)])

    def test_closed_output_is_a_write_error(self):
        ws = tempfile.mkdtemp()
        p = subprocess.Popen([mcp.BINARY, "--workspace-root", ws], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdout.close()
        _, err = p.communicate(b'{"id":1,"method":"initialize"}\n{"id":2,"method":"initialize"}\n',
                               timeout=30)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(err.decode().count('msg="write error"'), 2)

    def test_input_closed_mid_line(self):
        out, _, code = run(b'{"id":1,"method":"initialize"}\n{"id":2,"meth',
                           args=["--workspace-root", tempfile.mkdtemp()])
        self.assertEqual(len(out), 1)
        self.assertEqual(code, 0)


LOG_LINE = re.compile(r'^time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) '
                      r'level=(DEBUG|INFO|WARN|ERROR) msg=')


class StartUp(unittest.TestCase):
    def test_settings(self):
        ws = tempfile.mkdtemp()
        cases = [
            # (args, env, expected workspace text in the log, debug enabled)
            ([], {}, None, False),
            (["--log-level", "DEBUG"], {}, None, True),
            (["--log-level", " debug"], {}, None, False),
            (["--log-level"], {"QV_LOG_LEVEL": "debug"}, None, False),
            ([], {"QV_LOG_LEVEL": "debug"}, None, True),
            (["--workspace-root", ws], {"QV_WORKSPACE_ROOT": "/nonexistent"}, ws, False),
            (["--workspace-root"], {"QV_WORKSPACE_ROOT": ws}, ws, False),
            (["--workspace-root=/x"], {"QV_WORKSPACE_ROOT": ws}, ws, False),
            (["--workspace-root", ""], {}, '""', False),
        ]
        for args, env, want_ws, debug in cases:
            _, err, code = run(b'{"id":1,"method":"tools/call","params":{"name":"nope"}}\n',
                               args=args, env=env, cwd=ws)
            self.assertEqual(code, 0, (args, env, err))
            lines = err.splitlines()
            for line in lines:
                self.assertRegex(line, LOG_LINE)
            start = [l for l in lines if 'msg="starting MCP server"' in l]
            self.assertEqual(len(start), 1, err)
            expected = want_ws if want_ws is not None else os.path.realpath(ws)
            self.assertTrue(start[0].endswith(" workspace=" + expected), (args, start[0]))
            self.assertEqual('msg="tool call" tool=nope' in err, debug, (args, env, err))

    def test_warn_level_hides_info(self):
        _, err, code = run(b"", env={"QV_LOG_LEVEL": "warning"}, cwd=tempfile.mkdtemp())
        self.assertEqual(code, 0)
        self.assertEqual(err, "")

    def test_relative_root_and_flag_like_value(self):
        ws = tempfile.mkdtemp()
        os.mkdir(os.path.join(ws, "--log-level"))
        _, err, code = run(b"", args=["--workspace-root", "--log-level", "debug"], cwd=ws)
        self.assertEqual(code, 0)
        self.assertIn("workspace=--log-level", err)

    def test_missing_working_directory_exits_2(self):
        gone = tempfile.mkdtemp()
        # Start inside a directory that no longer exists.
        p = subprocess.run(["/bin/sh", "-c", 'cd "$1" && rmdir "$1" && exec "$2"', "sh", gone,
                            mcp.BINARY], input=b"", capture_output=True,
                           env={k: v for k, v in os.environ.items() if not k.startswith("QV_")},
                           timeout=30)
        self.assertEqual(p.returncode, 2, p.stderr)
        self.assertIn('msg="failed to resolve workspace root" err="cannot determine working directory: ',
                      p.stderr.decode())

    def test_relative_root_without_working_directory_exits_1(self):
        gone = tempfile.mkdtemp()
        p = subprocess.run(["/bin/sh", "-c", 'cd "$1" && rmdir "$1" && exec "$2" --workspace-root rel',
                            "sh", gone, mcp.BINARY], input=b"", capture_output=True, timeout=30)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertRegex(p.stderr.decode(), r'msg="failed to initialize workspace" '
                         r'err="resolve workspace root: [^"]+" root=rel\n')


if __name__ == "__main__":
    mcp.main()
