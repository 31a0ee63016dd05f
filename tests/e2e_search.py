"""End-to-end tests of file_search_glob and file_search_grep over stdio.

Results are compared byte for byte with the line the server writes.
"""
import json
import os
import select
import shutil
import tempfile
import unittest

import mcp


def write(root, rel, data, mtime=None):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    if mtime is not None:
        os.utime(path, (mtime, mtime))


class SearchTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.root = os.path.join(self.tmp, "ws")
        os.makedirs(self.root)
        self.server = None

    def tearDown(self):
        if self.server is not None:
            self.server.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self):
        self.server = mcp.Server(self.root, log_level="error")
        return self.server

    def raw_call(self, tool, args, timeout=60):
        """The raw "result" member of a tools/call response."""
        srv = self.server or self.start()
        srv._next_id += 1
        msg = {"jsonrpc": "2.0", "id": srv._next_id, "method": "tools/call",
               "params": {"name": tool, "arguments": args}}
        srv.send_raw(json.dumps(msg).encode() + b"\n")
        ready, _, _ = select.select([srv.proc.stdout], [], [], timeout)
        self.assertTrue(ready, "no answer within %d s" % timeout)
        line = srv.read_raw_line()
        prefix = b'{"jsonrpc":"2.0","id":%d,"result":' % srv._next_id
        self.assertTrue(line.startswith(prefix), line[:200])
        self.assertTrue(line.endswith(b"}\n"))
        return line[len(prefix):-2].decode()

    def ok(self, text, structured):
        return '{"content":[{"type":"text","text":%s}],"structuredContent":%s}' % (
            json.dumps(text), structured)

    def error(self, text):
        return '{"content":[{"type":"text","text":%s}],"isError":true}' % json.dumps(text)

    def test_definitions(self):
        srv = self.start()
        srv.send_raw(b'{"jsonrpc":"2.0","id":1,"method":"tools/list"}\n')
        line = srv.read_raw_line().decode()
        glob_def = (
            '{"name":"file_search_glob","description":"Search for files matching a glob pattern '
            'in the workspace.","inputSchema":{"type":"object","properties":{"pattern":'
            '{"description":"Glob pattern (e.g. **/*.java)","type":"string"}},"required":'
            '["pattern"],"additionalProperties":false}}')
        grep_def = (
            '{"name":"file_search_grep","description":"Search file contents using a regular '
            'expression.","inputSchema":{"type":"object","properties":{"caseSensitive":'
            '{"description":"Case sensitive search (default true)","type":"boolean"},'
            '"contextLines":{"description":"Lines of context around matches","minimum":0,'
            '"type":"integer"},"glob":{"description":"Glob filter for files (default **/**)",'
            '"type":"string"},"mode":{"description":"Output mode","enum":["content","files",'
            '"count"],"type":"string"},"pattern":{"description":"Regular expression pattern",'
            '"type":"string"}},"required":["pattern"],"additionalProperties":false}}')
        self.assertIn(glob_def + "," + grep_def, line)

    def test_glob(self):
        write(self.root, "Main.java", "class Main {}\n", mtime=1600000000)
        write(self.root, "docs/x/Util.java", "u", mtime=1700000000)
        write(self.root, "node_modules/a/B.java", "", mtime=1800000000)
        write(self.root, "deep/target/C.java", "", mtime=1800000000)
        write(self.root, "Build/D.java", "", mtime=1500000000)
        os.symlink("Main.java", os.path.join(self.root, "Link.java"))
        os.symlink("docs", os.path.join(self.root, "docslink"))
        self.assertEqual(
            self.raw_call("file_search_glob", {"pattern": "**/*.java"}),
            self.ok("docs/x/Util.java\nMain.java\nBuild/D.java\n",
                    '{"matches":['
                    '{"modifiedAt":"2023-11-14T22:13:20Z","path":"docs/x/Util.java","size":1},'
                    '{"modifiedAt":"2020-09-13T12:26:40Z","path":"Main.java","size":14},'
                    '{"modifiedAt":"2017-07-14T02:40:00Z","path":"Build/D.java","size":0}],'
                    '"pattern":"**/*.java"}'))
        self.assertEqual(self.raw_call("file_search_glob", {"pattern": "*.java"}),
                         self.ok("Main.java\n", '{"matches":[{"modifiedAt":"2020-09-13T12:26:40Z",'
                                 '"path":"Main.java","size":14}],"pattern":"*.java"}'))
        self.assertEqual(self.raw_call("file_search_glob", {"pattern": "node_modules/**"}),
                         self.ok("", '{"matches":[],"pattern":"node_modules/**"}'))
        self.assertEqual(self.raw_call("file_search_glob", {"pattern": "src/[abc"}),
                         self.error("Invalid glob pattern: src/[abc"))
        self.assertEqual(self.raw_call("file_search_glob", {"pattern": "a\\"}),
                         self.error("Invalid glob pattern: a\\"))
        self.assertEqual(self.raw_call("file_search_glob", {}),
                         self.error("Missing required argument: pattern"))

    def test_grep_content(self):
        write(self.root, "src/a.txt", "one\r\ntwo\r\nthree needle\r\nNEEDLE x needle\r\n")
        write(self.root, "src/b.java", "\u00e9needle\n")
        self.assertEqual(
            self.raw_call("file_search_grep", {"pattern": "needle$", "glob": "**/*.txt"}),
            self.ok("src/a.txt:3:7: needle\nsrc/a.txt:4:10: needle\n",
                    '{"matches":[{"path":"src/a.txt","line":3,"column":7,"match":"needle"},'
                    '{"path":"src/a.txt","line":4,"column":10,"match":"needle"}],'
                    '"mode":"content","pattern":"needle$","totalMatches":2}'))
        self.assertEqual(
            self.raw_call("file_search_grep",
                          {"pattern": "needle", "caseSensitive": False, "contextLines": 1,
                           "glob": "src/*.txt"}),
            self.ok("src/a.txt:3:7: needle\nsrc/a.txt:4:1: NEEDLE\nsrc/a.txt:4:10: needle\n",
                    '{"matches":[{"path":"src/a.txt","line":3,"column":7,"match":"needle",'
                    '"context":[{"number":2,"text":"two"},{"number":3,"text":"three needle"},'
                    '{"number":4,"text":"NEEDLE x needle"}]},'
                    '{"path":"src/a.txt","line":4,"column":1,"match":"NEEDLE",'
                    '"context":[{"number":3,"text":"three needle"},'
                    '{"number":4,"text":"NEEDLE x needle"}]},'
                    '{"path":"src/a.txt","line":4,"column":10,"match":"needle",'
                    '"context":[{"number":3,"text":"three needle"},'
                    '{"number":4,"text":"NEEDLE x needle"}]}],'
                    '"mode":"content","pattern":"needle","totalMatches":3}'))
        # The column counts bytes: the e-acute takes two.
        self.assertEqual(
            self.raw_call("file_search_grep", {"pattern": "needle", "glob": "**/*.java",
                                               "contextLines": 9223372036854775807}),
            self.ok("src/b.java:1:3: needle\n",
                    '{"matches":[{"path":"src/b.java","line":1,"column":3,"match":"needle",'
                    '"context":[{"number":1,"text":"\u00e9needle"}]}],'
                    '"mode":"content","pattern":"needle","totalMatches":1}'))
        self.assertEqual(
            self.raw_call("file_search_grep", {"pattern": "absent"}),
            self.ok("", '{"matches":null,"mode":"content","pattern":"absent","totalMatches":0}'))

    def test_grep_modes_and_errors(self):
        write(self.root, "a.txt", "needle needle\n")
        write(self.root, "b/c.txt", "needle\n")
        files = self.raw_call("file_search_grep", {"pattern": "needle", "mode": "files"})
        self.assertEqual(
            files,
            self.ok("a.txt: 2 matches\nb/c.txt: 1 matches\n",
                    '{"matches":[{"count":2,"path":"a.txt"},{"count":1,"path":"b/c.txt"}],'
                    '"mode":"files","pattern":"needle","totalMatches":3}'))
        self.assertEqual(
            self.raw_call("file_search_grep", {"pattern": "needle", "mode": "count"}),
            files.replace('"mode":"files"', '"mode":"count"'))
        self.assertEqual(
            self.raw_call("file_search_grep", {"pattern": "needle", "mode": "other"}),
            self.ok("", '{"matches":[],"mode":"other","pattern":"needle","totalMatches":3}'))
        self.assertEqual(
            self.raw_call("file_search_grep", {"pattern": "needle", "glob": "[abc"}),
            self.ok("", '{"matches":null,"mode":"content","pattern":"needle","totalMatches":0}'))
        self.assertEqual(self.raw_call("file_search_grep", {"pattern": "(abc"}),
                         self.error("Invalid regex: missing ): (abc"))
        self.assertEqual(self.raw_call("file_search_grep", {"pattern": ""}),
                         self.error("Missing required argument: pattern"))

    def test_grep_hostile_inputs(self):
        # A named pipe, a 20 MiB line, binary files, an empty-matching pattern.
        os.mkfifo(os.path.join(self.root, "pipe.txt"))
        write(self.root, "big.txt", b"before needle\n" + b"x" * (20 << 20) + b"\nafter needle\n")
        write(self.root, "bin1.txt", b"needle\n\0")
        write(self.root, "bin2.txt", b"x" * 8192 + b"\0\nneedle\n")
        write(self.root, "e.txt", b"xax\n")
        self.assertEqual(
            self.raw_call("file_search_grep", {"pattern": "needle", "mode": "files"}),
            self.ok("big.txt: 1 matches\nbin2.txt: 1 matches\n",
                    '{"matches":[{"count":1,"path":"big.txt"},{"count":1,"path":"bin2.txt"}],'
                    '"mode":"files","pattern":"needle","totalMatches":2}'))
        self.assertEqual(
            self.raw_call("file_search_grep", {"pattern": "a*", "glob": "e.txt"}),
            self.ok("e.txt:1:1: \ne.txt:1:2: a\ne.txt:1:4: \n",
                    '{"matches":[{"path":"e.txt","line":1,"column":1,"match":""},'
                    '{"path":"e.txt","line":1,"column":2,"match":"a"},'
                    '{"path":"e.txt","line":1,"column":4,"match":""}],'
                    '"mode":"content","pattern":"a*","totalMatches":3}'))
        glob = self.raw_call("file_search_glob", {"pattern": "pipe.*"})
        self.assertIn('"path":"pipe.txt","size":0', glob)


if __name__ == "__main__":
    mcp.main()
