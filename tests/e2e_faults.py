"""Faults around the server, end to end: bytes that are not UTF-8, a huge
command output, a workspace that disappears, a host that stops listening or
goes away while a command runs. (Framing faults such as over-long lines,
bursts, split writes and input ending mid-line are in e2e_protocol.py.)"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import mcp

REPLACEMENT = "\ufffd"


class InvalidUtf8(unittest.TestCase):
    def test_contents_and_names_come_out_as_replacement_characters(self):
        ws = tempfile.mkdtemp()
        # A lone continuation byte, a truncated sequence, an encoded surrogate
        # and a valid "é", on two lines.
        with open(os.path.join(ws, "bad.txt"), "wb") as f:
            f.write(b"a\x80b \xe2\x82 \xed\xa0\x80 \xc3\xa9\nok\xff\n")
        with open(os.path.join(ws.encode(), b"n\xffame.txt"), "wb") as f:
            f.write(b"x\n")
        with mcp.Server(ws) as s:
            s.send_raw(b'{"jsonrpc":"2.0","id":1,"method":"tools/call","params":'
                       b'{"name":"file_read","arguments":{"path":"bad.txt"}}}\n')
            line = s.read_raw_line()
            # The whole response is valid UTF-8, or this raises.
            result = json.loads(line.decode("utf-8", "strict"))["result"]
            self.assertNotIn("isError", result)
            lines = [l["text"] for l in result["structuredContent"]["lines"]]
            self.assertEqual(lines, ["a\ufffdb \ufffd \ufffd\ufffd\ufffd \u00e9", "ok\ufffd"])
            self.assertEqual(mcp.text(result), "1: %s\n2: %s\n" % tuple(lines))

            s.send_raw(b'{"jsonrpc":"2.0","id":2,"method":"tools/call","params":'
                       b'{"name":"directory_list","arguments":{}}}\n')
            listing = json.loads(s.read_raw_line().decode("utf-8", "strict"))["result"]
            names = [e["name"] for e in listing["structuredContent"]["entries"]]
            self.assertEqual(names, ["bad.txt", "n%same.txt" % REPLACEMENT])

            grep = s.call("file_search_grep", {"pattern": "^ok", "glob": "*.txt", "contextLines": 1})
            context = grep["structuredContent"]["matches"][0]["context"]
            self.assertEqual([c["text"] for c in context], lines)
            self.assertEqual(s.close(), 0)


class HugeOutput(unittest.TestCase):
    def test_fifty_megabytes_from_a_command(self):
        size = 50 * 1024 * 1024
        with mcp.Server(tempfile.mkdtemp(), log_level="info") as s:
            r = s.call("shell_execute", {
                "command": "head -c %d /dev/zero | tr '\\0' 'a'; echo end >&2" % size,
                "timeoutMs": 120000})
            self.assertNotIn("isError", r)
            out = r["structuredContent"]["stdout"]
            self.assertEqual(len(out), size)
            self.assertEqual(out.count("a"), size)
            self.assertEqual(mcp.text(r), out)
            self.assertEqual(r["structuredContent"]["stderr"], "end\n")
            # The server is still serving afterwards.
            self.assertEqual(mcp.text(s.call("shell_classify", {"command": "ls"})), "safe")
            self.assertEqual(s.close(), 0)


class WorkspaceDeleted(unittest.TestCase):
    def test_clear_errors_then_recovery(self):
        ws = tempfile.mkdtemp()
        with open(os.path.join(ws, "a.txt"), "w") as f:
            f.write("one\n")
        with mcp.Server(ws) as s:
            self.assertEqual(mcp.text(s.call("file_read", {"path": "a.txt"})), "1: one\n")
            shutil.rmtree(ws)
            must_fail = [
                ("file_read", {"path": "a.txt"}),
                ("file_edit", {"path": "a.txt", "findText": "one", "replaceText": "two"}),
                ("file_delete", {"path": "a.txt"}),
                ("file_move", {"sourcePath": "a.txt", "targetPath": "b.txt"}),
                ("directory_list", {}),
                ("shell_execute", {"command": "pwd"}),
            ]
            for tool, args in must_fail:
                r = s.call(tool, args)
                self.assertTrue(r.get("isError"), (tool, r))
                self.assertTrue(mcp.text(r), tool)
            # The rest answer normally, finding nothing to report.
            for tool, args in [("file_search_glob", {"pattern": "**"}),
                               ("file_search_grep", {"pattern": "one"}),
                               ("git_info", {})]:
                r = s.call(tool, args)
                self.assertIn("content", r, tool)
            scan = s.request("project/scan", {})
            self.assertEqual(scan["result"]["tree"], [])
            self.assertIn("id", s.request("git/diffStats", {}))

            # Once the directory is back, the server works in it again.
            os.mkdir(ws)
            w = s.call("file_write", {"path": "new.txt", "content": "back\n"})
            self.assertNotIn("isError", w)
            self.assertEqual(mcp.text(s.call("file_read", {"path": "new.txt"})), "1: back\n")
            self.assertEqual(s.close(), 0)
            self.assertNotIn("level=ERROR", s.stderr())


class HostGoesAway(unittest.TestCase):
    def test_output_closed_mid_session_keeps_serving(self):
        ws = tempfile.mkdtemp()
        with open(os.path.join(ws, "big.txt"), "w") as f:
            f.write("x" * 1000 + "\n" * 5000)
        p = subprocess.Popen([mcp.BINARY, "--workspace-root", ws], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdin.write(b'{"jsonrpc":"2.0","id":1,"method":"initialize"}\n')
        p.stdin.flush()
        self.assertIn(b'"id":1', p.stdout.readline())
        p.stdout.close()
        # Responses now fail; requests still run, in order.
        requests = [
            {"name": "file_read", "arguments": {"path": "big.txt"}},
            {"name": "file_write", "arguments": {"path": "after.txt", "content": "written\n"}},
            {"name": "file_move", "arguments": {"sourcePath": "after.txt", "targetPath": "moved.txt"}},
        ]
        data = b"".join(json.dumps({"jsonrpc": "2.0", "id": i + 2, "method": "tools/call",
                                    "params": r}).encode() + b"\n" for i, r in enumerate(requests))
        _, err = p.communicate(data, timeout=60)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(err.decode().count('msg="write error"'), 3, err)
        with open(os.path.join(ws, "moved.txt")) as f:
            self.assertEqual(f.read(), "written\n")

    def test_input_closed_while_a_command_runs(self):
        ws = tempfile.mkdtemp()
        p = subprocess.Popen([mcp.BINARY, "--workspace-root", ws], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdin.write(b'{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":'
                      b'"shell_execute","arguments":{"command":"sleep 1; echo finished"}}}\n')
        p.stdin.close()
        out = p.stdout.read()
        p.wait(timeout=60)
        p.stdout.close()
        # The command ran to its end and was answered before the server left.
        result = json.loads(out)["result"]
        self.assertEqual(mcp.text(result), "finished\n")
        self.assertEqual(p.returncode, 0)
        p.stderr.close()


if __name__ == "__main__":
    mcp.main()
