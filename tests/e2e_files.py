"""The six file and directory tools end to end over stdio: definitions, main
paths byte for byte, error texts, file modes, a table of hostile paths that
must leave everything outside the workspace untouched, and the streaming
read of a large file."""
import hashlib
import json
import os
import re
import shutil
import stat
import sys
import tempfile
import unittest

import mcp

TIMESTAMP = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")


def call_raw(server, name, arguments):
    """tools/call; returns the result member's exact JSON text."""
    server._next_id += 1
    msg = {"jsonrpc": "2.0", "id": server._next_id, "method": "tools/call",
           "params": {"name": name, "arguments": arguments}}
    server.send_raw(json.dumps(msg).encode() + b"\n")
    line = server.read_raw_line().decode()
    prefix = '{"jsonrpc":"2.0","id":%d,"result":' % server._next_id
    assert line.startswith(prefix) and line.endswith("}\n"), line
    return line[len(prefix):-2]


def snapshot(top, skip):
    """Everything below `top` except the subtree `skip`: type, mode, size,
    modification time and content hash of each entry, links not followed."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(top):
        if dirpath == skip or dirpath.startswith(skip + os.sep):
            dirnames[:] = []
            continue
        for name in dirnames + filenames:
            p = os.path.join(dirpath, name)
            if p == skip:
                continue
            st = os.lstat(p)
            digest = None
            if stat.S_ISREG(st.st_mode):
                with open(p, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            elif stat.S_ISLNK(st.st_mode):
                digest = os.readlink(p)
            out[os.path.relpath(p, top)] = (st.st_mode, st.st_size, st.st_mtime_ns, digest)
    return out


class FileToolsTest(unittest.TestCase):
    """A temporary directory with the workspace "ws", a sibling "ws2" whose
    name extends the root's, and "outside" holding what must stay untouched."""

    def setUp(self):
        self.old_umask = os.umask(0o022)
        self.tmp = os.path.realpath(tempfile.mkdtemp())
        self.root = os.path.join(self.tmp, "ws")
        self.outside = os.path.join(self.tmp, "outside")
        for d in (self.root, self.outside, os.path.join(self.tmp, "ws2")):
            os.mkdir(d)
        self.put(os.path.join(self.outside, "secret"), "secret\n")
        self.put(os.path.join(self.outside, "dir", "inner"), "inner\n")
        self.put(os.path.join(self.tmp, "ws2", "f"), "sibling\n")
        os.symlink(self.outside, os.path.join(self.tmp, "outer_link"))
        self.server = mcp.Server(self.root, log_level="error")

    def tearDown(self):
        status = self.server.close()
        self.server.stderr_file.close()
        os.umask(self.old_umask)
        shutil.rmtree(self.tmp)
        self.assertEqual(status, 0)

    def put(self, path, content, mode=None):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        if mode is not None:
            os.chmod(path, mode)

    def ws(self, rel):
        return os.path.join(self.root, rel)

    def read(self, rel):
        with open(self.ws(rel), "rb") as f:
            return f.read().decode()

    def call(self, name, arguments):
        return self.server.call(name, arguments)


class Definitions(FileToolsTest):
    def test_file_tools_are_listed_in_order_with_their_schemas(self):
        tools = self.server.request("tools/list")["result"]["tools"]
        names = [t["name"] for t in tools]
        self.assertEqual(names[:5], ["file_read", "file_write", "file_edit", "file_move",
                                     "file_delete"])
        self.assertEqual(names.index("directory_list"), 7)
        by_name = {t["name"]: t for t in tools}

        def schema(props, required=None):
            s = {"type": "object", "properties": props}
            if required:
                s["required"] = required
            s["additionalProperties"] = False
            return s

        def p(t, d, **extra):
            return dict({"type": t, "description": d}, **extra)

        want = {
            "file_read": ("Read a file with numbered lines. Supports offset and limit for partial reads.",
                          schema({"path": p("string", "Workspace-relative file path"),
                                  "offset": p("integer", "Zero-based starting line offset", minimum=0),
                                  "limit": p("integer", "Maximum number of lines to return", minimum=0)},
                                 ["path"])),
            "directory_list": ("List the contents of a directory in the workspace.",
                               schema({"path": p("string", "Workspace-relative directory path (empty for root)")})),
            "file_write": ("Create or overwrite a file in the workspace.",
                           schema({"path": p("string", "Workspace-relative file path"),
                                   "content": p("string", "File content to write"),
                                   "overwrite": p("boolean", "Allow overwriting existing files (default true)")},
                                  ["path", "content"])),
            "file_edit": ("Find and replace text in a file. Requires exactly one occurrence of the search text.",
                          schema({"path": p("string", "Workspace-relative file path"),
                                  "findText": p("string", "Text to find (exact match)"),
                                  "replaceText": p("string", "Replacement text")},
                                 ["path", "findText", "replaceText"])),
            "file_move": ("Move or rename a file within the workspace.",
                          schema({"sourcePath": p("string", "Source file path"),
                                  "targetPath": p("string", "Target file path"),
                                  "overwrite": p("boolean", "Allow overwriting target (default false)")},
                                 ["sourcePath", "targetPath"])),
            "file_delete": ("Delete a file or directory from the workspace.",
                            schema({"path": p("string", "Workspace-relative path to delete"),
                                    "recursive": p("boolean", "Delete directories recursively (default false)")},
                                   ["path"])),
        }
        for name, (description, input_schema) in want.items():
            self.assertEqual(by_name[name], {"name": name, "description": description,
                                             "inputSchema": input_schema}, name)
            self.assertNotIn("required", by_name["directory_list"]["inputSchema"])


class MainPaths(FileToolsTest):
    def test_read_whole_and_window_byte_for_byte(self):
        self.put(self.ws("src/a.txt"), "one\ntwo\r\n<&>\nfour")
        self.assertEqual(
            call_raw(self.server, "file_read", {"path": "src/a.txt", "offset": 1, "limit": 2}),
            r'{"content":[{"type":"text","text":"2: two\r\n3: \u003c\u0026\u003e\n"}],'
            r'"structuredContent":{"lineCount":4,"lines":[{"number":2,"text":"two\r"},'
            r'{"number":3,"text":"\u003c\u0026\u003e"}],"path":"src/a.txt","returnedLineCount":2}}')
        whole = self.call("file_read", {"path": self.ws("src/a.txt")})
        self.assertEqual(mcp.text(whole), "1: one\n2: two\r\n3: <&>\n4: four\n")
        self.assertEqual(whole["structuredContent"]["path"], "src/a.txt")

    def test_directory_list_byte_for_byte(self):
        self.put(self.ws("src/b.txt"), "bb")
        os.mkdir(self.ws("src/Sub"))
        os.symlink("Sub", self.ws("src/link"))
        self.assertEqual(
            call_raw(self.server, "directory_list", {"path": "src/"}),
            r'{"content":[{"type":"text","text":"directory src/Sub\nfile src/b.txt\nfile src/link\n"}],'
            r'"structuredContent":{"entries":[{"name":"Sub","path":"src/Sub","size":0,"type":"directory"},'
            r'{"name":"b.txt","path":"src/b.txt","size":2,"type":"file"},'
            r'{"name":"link","path":"src/link","size":3,"type":"file"}],"path":"src/"}}')
        root = self.call("directory_list", {})
        self.assertEqual(mcp.text(root), "directory src\n")
        self.assertEqual(root["structuredContent"]["path"], ".")

    def test_write_edit_move_delete(self):
        w = self.call("file_write", {"path": "new/deep/f.txt", "content": "hello h\u00e9llo"})
        self.assertEqual(mcp.text(w), "Wrote 12 bytes to new/deep/f.txt")
        sc = w["structuredContent"]
        self.assertRegex(sc.pop("timestamp"), TIMESTAMP)
        self.assertEqual(sc, {"action": "file_write", "path": "new/deep/f.txt", "bytes": 12})
        self.assertEqual(stat.S_IMODE(os.stat(self.ws("new")).st_mode), 0o755)
        self.assertEqual(stat.S_IMODE(os.stat(self.ws("new/deep")).st_mode), 0o755)
        self.assertEqual(stat.S_IMODE(os.stat(self.ws("new/deep/f.txt")).st_mode), 0o644)

        os.chmod(self.ws("new/deep/f.txt"), 0o600)
        e = self.call("file_edit", {"path": "new/deep/f.txt", "findText": "h\u00e9", "replaceText": "HE"})
        self.assertEqual(mcp.text(e), "Replaced 1 occurrence in new/deep/f.txt")
        sc = e["structuredContent"]
        self.assertRegex(sc.pop("timestamp"), TIMESTAMP)
        self.assertEqual(sc, {"action": "file_edit", "path": "new/deep/f.txt", "occurrences": 1,
                              "replacementLength": 2})
        self.assertEqual(self.read("new/deep/f.txt"), "hello HEllo")
        self.assertEqual(stat.S_IMODE(os.stat(self.ws("new/deep/f.txt")).st_mode), 0o600)

        m = self.call("file_move", {"sourcePath": "new/deep/f.txt", "targetPath": "x/y/g.txt"})
        self.assertEqual(mcp.text(m), "Moved new/deep/f.txt to x/y/g.txt")
        sc = m["structuredContent"]
        self.assertRegex(sc.pop("timestamp"), TIMESTAMP)
        self.assertEqual(sc, {"action": "file_move", "sourcePath": "new/deep/f.txt",
                              "targetPath": "x/y/g.txt"})
        self.assertEqual(self.read("x/y/g.txt"), "hello HEllo")

        d = self.call("file_delete", {"path": "x", "recursive": True})
        self.assertEqual(mcp.text(d), "Deleted x")
        sc = d["structuredContent"]
        self.assertRegex(sc.pop("timestamp"), TIMESTAMP)
        self.assertEqual(sc, {"action": "file_delete", "path": "x", "recursive": True})
        self.assertFalse(os.path.exists(self.ws("x")))

    def test_error_results_byte_for_byte(self):
        self.put(self.ws("two.txt"), "dup dup")
        self.put(self.ws("d/f"), "f")
        cases = [
            ("file_edit", {"path": "two.txt", "findText": "dup", "replaceText": "x"},
             r'{"content":[{"type":"text","text":"Expected exactly one match but found 2"}],'
             r'"structuredContent":{"occurrences":2,"path":"two.txt"},"isError":true}'),
            ("file_edit", {"path": "two.txt", "findText": "DUP", "replaceText": "x"},
             r'{"content":[{"type":"text","text":"Text not found in file"}],'
             r'"structuredContent":{"occurrences":0,"path":"two.txt"},"isError":true}'),
            ("file_write", {"path": "./two.txt", "content": "x", "overwrite": False},
             r'{"content":[{"type":"text","text":"File already exists and overwrite is false: ./two.txt"}],'
             r'"structuredContent":{"path":"two.txt"},"isError":true}'),
            ("file_delete", {"path": "d"},
             r'{"content":[{"type":"text","text":"Path is a directory; use recursive=true to delete"}],'
             r'"structuredContent":{"path":"d"},"isError":true}'),
            ("file_move", {"sourcePath": "two.txt", "targetPath": "d/f"},
             r'{"content":[{"type":"text","text":"Target already exists and overwrite is false: d/f"}],'
             r'"isError":true}'),
            ("file_read", {"path": "d"},
             r'{"content":[{"type":"text","text":"Failed to read file: Is a directory"}],"isError":true}'),
            ("directory_list", {"path": "two.txt"},
             r'{"content":[{"type":"text","text":"Failed to list directory: Not a directory"}],'
             r'"isError":true}'),
            ("file_write", {"path": "d", "content": "x"},
             r'{"content":[{"type":"text","text":"Failed to write file: Is a directory"}],"isError":true}'),
            ("file_write", {"path": "two.txt/x", "content": "x"},
             r'{"content":[{"type":"text","text":"Failed to create directories: Not a directory"}],'
             r'"isError":true}'),
            ("file_read", {}, r'{"content":[{"type":"text","text":"Missing required argument: path"}],'
                              r'"isError":true}'),
            ("file_edit", {"path": "two.txt"},
             r'{"content":[{"type":"text","text":"Missing required arguments: path, findText"}],'
             r'"isError":true}'),
            ("file_move", {"sourcePath": "two.txt"},
             r'{"content":[{"type":"text","text":"Missing required arguments: sourcePath, targetPath"}],'
             r'"isError":true}'),
            ("file_delete", {"path": "."},
             r'{"content":[{"type":"text","text":"Refusing to delete the workspace root"}],"isError":true}'),
            ("file_delete", {"path": self.root + "/", "recursive": True},
             r'{"content":[{"type":"text","text":"Refusing to delete the workspace root"}],"isError":true}'),
        ]
        if sys.platform != "linux":
            cases = [c for c in cases if "Failed to" not in c[2]]  # platform wording differs
        for name, args, want in cases:
            self.assertEqual(call_raw(self.server, name, args), want, (name, args))
        self.assertEqual(self.read("two.txt"), "dup dup")
        self.assertEqual(self.read("d/f"), "f")

    def test_invalid_arguments(self):
        for name in ("file_read", "file_write", "file_edit", "file_move", "file_delete",
                     "directory_list"):
            r = self.server.call(name)  # no "arguments" member
            self.assertTrue(r.get("isError"), name)
            self.assertTrue(mcp.text(r).startswith("Invalid arguments: "), (name, r))
            self.assertNotIn("structuredContent", r)
        r = self.call("file_read", {"path": "a", "limit": 10.0})
        self.assertTrue(mcp.text(r).startswith("Invalid arguments: "), r)
        listing = self.server.call("directory_list", None, raw_arguments=True)  # null
        self.assertNotIn("isError", listing)


class HostilePaths(FileToolsTest):
    """Every path below must be refused by every tool that takes it, with the
    resolver's message, and nothing outside the workspace may change."""

    def test_nothing_outside_is_read_written_or_removed(self):
        self.put(self.ws("inside.txt"), "inside\n")
        os.mkdir(self.ws("sub"))
        os.symlink(self.outside, self.ws("out_dir_link"))
        os.symlink(os.path.join(self.outside, "secret"), self.ws("out_file_link"))
        os.symlink(self.ws("inside.txt"), self.ws("in_link"))  # a link back inside
        os.symlink(os.path.join(self.outside, "missing"), self.ws("dangling"))
        os.symlink(os.path.join(self.tmp, "ws2"), self.ws("sibling_link"))
        before = snapshot(self.tmp, self.root)
        tmp, root = self.tmp, self.root
        outside = "path is outside workspace: "
        link = "symlink paths are not allowed: "
        nul = "path contains a NUL byte"
        # (path, the resolver's message)
        table = [
            ("../outside/secret", outside + tmp + "/outside/secret"),
            ("../outside", outside + tmp + "/outside"),
            ("sub/../../outside/secret", outside + tmp + "/outside/secret"),
            ("./sub/../../outside/dir/inner", outside + tmp + "/outside/dir/inner"),
            (tmp + "/outside/secret", outside + tmp + "/outside/secret"),
            ("/usr/bin/env", outside + "/usr/bin/env"),  # /etc is a link on some systems
            (tmp + "/ws2/f", outside + tmp + "/ws2/f"),
            ("../ws2/f", outside + tmp + "/ws2/f"),
            (root + "2/f", outside + tmp + "/ws2/f"),
            (tmp, outside + tmp),
            ("../outer_link/secret", link + tmp + "/outer_link"),
            (tmp + "/outer_link/secret", link + tmp + "/outer_link"),
            ("out_dir_link/secret", link + root + "/out_dir_link"),
            ("out_dir_link", link + root + "/out_dir_link"),
            ("out_file_link", link + root + "/out_file_link"),
            ("in_link", link + root + "/in_link"),
            ("dangling", link + root + "/dangling"),
            ("sibling_link/f", link + root + "/sibling_link"),
            ("inside.txt\x00", nul),
            ("\x00../outside/secret", nul),
            ("sub/\x00/../../../outside", nul),
            (".\x00", nul),
        ]
        must_exist = [
            ("file_read", "path", {}),
            ("directory_list", "path", {}),
            ("file_edit", "path", {"findText": "secret", "replaceText": "stolen"}),
            ("file_delete", "path", {"recursive": True}),
            ("file_move", "sourcePath", {"targetPath": "stolen", "overwrite": True}),
        ]
        for path, message in table:
            for tool, member, extra in must_exist:
                args = dict(extra, **{member: path})
                r = self.call(tool, args)
                want = ("Source: " if tool == "file_move" else "") + message
                self.assertEqual(r, {"content": [{"type": "text", "text": want}], "isError": True},
                                 (tool, path))
        writes = [
            ("file_write", "path", {"content": "stolen"}),
            ("file_write", "path", {"content": "stolen", "overwrite": False}),
            ("file_move", "targetPath", {"sourcePath": "inside.txt", "overwrite": True}),
        ]
        write_table = table + [
            (tmp + "/outside/new.txt", outside + tmp + "/outside/new.txt"),
            ("../outside/newdir/new.txt", outside + tmp + "/outside/newdir/new.txt"),
            ("out_dir_link/new.txt", link + root + "/out_dir_link"),
            ("dangling", link + root + "/dangling"),
        ]
        for path, message in write_table:
            for tool, member, extra in writes:
                args = dict(extra, **{member: path})
                r = self.call(tool, args)
                want = ("Target: " if tool == "file_move" else "") + message
                self.assertEqual(r, {"content": [{"type": "text", "text": want}], "isError": True},
                                 (tool, path))
        self.assertEqual(snapshot(self.tmp, self.root), before)
        self.assertEqual(self.read("inside.txt"), "inside\n")
        self.assertFalse(os.path.exists(self.ws("stolen")))
        # The links themselves are still there too.
        for name in ("out_dir_link", "out_file_link", "in_link", "dangling", "sibling_link"):
            self.assertTrue(os.path.islink(self.ws(name)), name)

    def test_nul_byte_never_names_the_cut_path(self):
        self.put(self.ws("keep.txt"), "keep\n")
        for tool, args in [
            ("file_delete", {"path": ".\x00", "recursive": True}),
            ("file_delete", {"path": "keep.txt\x00.bak"}),
            ("file_write", {"path": "keep.txt\x00.bak", "content": "x"}),
            ("file_edit", {"path": "keep.txt\x00", "findText": "keep", "replaceText": "x"}),
            ("file_read", {"path": "keep.txt\x00"}),
        ]:
            r = self.call(tool, args)
            self.assertEqual(mcp.text(r), "path contains a NUL byte", tool)
        self.assertEqual(self.read("keep.txt"), "keep\n")
        self.assertEqual(os.listdir(self.root), ["keep.txt"])


class StreamingRead(FileToolsTest):
    def test_window_of_a_large_file(self):
        lines = ["line %d %s" % (i, "x" * (i % 97)) for i in range(200000)]
        self.put(self.ws("big.txt"), "\n".join(lines))  # no final line feed
        r = self.call("file_read", {"path": "big.txt", "offset": 199990, "limit": 50})
        sc = r["structuredContent"]
        self.assertEqual(sc["lineCount"], 200000)
        self.assertEqual(sc["returnedLineCount"], 10)
        self.assertEqual([l["text"] for l in sc["lines"]], lines[199990:])
        self.assertEqual(mcp.text(r), "".join("%d: %s\n" % (i + 1, lines[i])
                                              for i in range(199990, 200000)))
        r = self.call("file_read", {"path": "big.txt", "offset": 1000, "limit": 2})
        self.assertEqual(mcp.text(r), "1001: %s\n1002: %s\n" % (lines[1000], lines[1001]))

    @unittest.skipUnless(os.path.exists("/proc/self/status"), "needs /proc")
    def test_peak_memory_follows_the_window_not_the_file(self):
        # 1 GiB, mostly a hole, with a line feed every 64 KiB: 16384 lines.
        size, step = 1 << 30, 1 << 16
        path = self.ws("huge.txt")
        with open(path, "wb") as f:
            for pos in range(step - 1, size, step):
                f.seek(pos)
                f.write(b"\n")
        r = self.call("file_read", {"path": "huge.txt", "offset": 16382, "limit": 100})
        sc = r["structuredContent"]
        self.assertEqual((sc["lineCount"], sc["returnedLineCount"]), (16384, 2))
        self.assertEqual(sc["lines"][1], {"number": 16384, "text": "\x00" * (step - 1)})
        with open("/proc/%d/status" % self.server.proc.pid) as f:
            peak_kib = int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))
        self.assertLess(peak_kib, 64 * 1024, "peak resident memory %d KiB" % peak_kib)


if __name__ == "__main__":
    mcp.main()
