"""Command execution end to end: shell_execute, shell_classify and
build_command over stdio, and an audit of the server's processes and
descriptors after runs that time out (Linux /proc)."""
import json
import os
import re
import shutil
import tempfile
import time
import unittest

import mcp

MARKER = "31.4159"  # a sleep length no other process uses

FAKE_TOOL = """#!/bin/sh
echo "$(basename "$0") $* in $(pwd)" >> "$FAKE_LOG"
for a in "$@"; do last="$a"; done
case "$last" in
  verify) echo "BUILD FAILURE: see above"; exit 1 ;;
  build) echo "warning only" >&2; exit 0 ;;
  *) printf '%s|' "$@"; echo ;;
esac
"""


def proc_stat(pid):
    """(state, ppid) of a process, or None when it is gone."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            data = f.read()
    except OSError:
        return None
    rest = data[data.rindex(")") + 2:].split()
    return rest[0], int(rest[1])


def all_pids():
    return [p for p in os.listdir("/proc") if p.isdigit()]


def children_of(pid):
    """Every process (zombies included) whose parent is `pid`."""
    out = []
    for p in all_pids():
        st = proc_stat(p)
        if st is not None and st[1] == pid:
            out.append((p, st[0]))
    return out


def live_marked_processes():
    """Processes still running (not zombies) whose command line holds MARKER."""
    out = []
    for p in all_pids():
        try:
            with open("/proc/%s/cmdline" % p, "rb") as f:
                cmd = f.read()
        except OSError:
            continue
        st = proc_stat(p)
        if MARKER.encode() in cmd and st is not None and st[0] != "Z":
            out.append((p, cmd))
    return out


def open_descriptors(pid):
    return sorted(os.listdir("/proc/%d/fd" % pid), key=int)


class ExecTestBase(unittest.TestCase):
    env = None

    def setUp(self):
        self.ws = os.path.realpath(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.ws, True)
        self.server = mcp.Server(self.ws, env=self.env, log_level="info")
        self.addCleanup(self.server.stderr_file.close)
        self.addCleanup(self.server.close)
        self.server.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                                           "clientInfo": {"name": "e2e", "version": "0"}})

    def call_raw(self, tool, arguments):
        """The response line as bytes and decoded."""
        self.server._next_id += 1
        msg = {"jsonrpc": "2.0", "id": self.server._next_id, "method": "tools/call",
               "params": {"name": tool, "arguments": arguments}}
        self.server.send_raw(json.dumps(msg).encode() + b"\n")
        line = self.server.read_raw_line()
        self.assertTrue(line, "server closed its output:\n" + self.server.stderr())
        return line, json.loads(line)["result"]


class ShellTest(ExecTestBase):
    def test_outcomes(self):
        os.mkdir(os.path.join(self.ws, "build"))
        cases = [
            # command, isError, text, exitCode, isSafe
            ("echo hi", False, "hi\n", 0, True),
            ("exit 3", True, "Command exited with code 3", 3, False),
            ("echo oops 1>&2", False, "oops", 0, False),
            ("echo out; echo err >&2; exit 1", True, "err\n", 1, False),
            ("   ", False, "", 0, True),
            ("rm -rf build", False, "", 0, False),
            ("pwd", False, self.ws + "\n", 0, True),
            ("printf '\\377ok'", False, "\ufffdok", 0, True),
        ]
        for command, is_error, text, code, safe in cases:
            with self.subTest(command=command):
                r = self.server.call("shell_execute", {"command": command})
                self.assertEqual(r.get("isError", False), is_error)
                self.assertEqual(mcp.text(r), text)
                sc = r["structuredContent"]
                self.assertEqual(sc["exitCode"], code)
                self.assertEqual(sc["isSafe"], safe)
                self.assertEqual(sc["command"], command)
                self.assertEqual(sc["timeoutMs"], 30000)
                self.assertFalse(sc["timedOut"])
                self.assertIn(sc["shell"], ("bash", "sh"))
                self.assertEqual(sc["argv"], [sc["shell"], "-c", command])
        self.assertFalse(os.path.exists(os.path.join(self.ws, "build")))

    def test_structured_content_members_in_key_order(self):
        line, _ = self.call_raw("shell_execute", {"command": "echo hi"})
        keys = re.findall(rb'"(\w+)":', line.split(b'"structuredContent":', 1)[1])
        self.assertEqual(keys, [b"argv", b"command", b"durationMs", b"exitCode", b"isSafe",
                                b"shell", b"stderr", b"stdout", b"timedOut", b"timeoutMs"])
        self.assertNotIn(b'"isError"', line)

    def test_child_sees_nothing_of_the_server(self):
        cases = [
            ("ls -1 /proc/self/fd", "0\n1\n2\n3\n"),  # ls's own directory is 3
            ("readlink /proc/self/fd/0", "/dev/null\n"),
            ("read x; echo rc=$?", "rc=1\n"),
            ("grep -E '^Sig(Blk|Ign):' /proc/self/status",
             "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n"),
            ("seq 1 100000000 | head -1", "1\n"),
            ("echo \"$PWD\"", self.ws + "\n"),
        ]
        for command, want in cases:
            with self.subTest(command=command):
                r = self.server.call("shell_execute", {"command": command})
                self.assertEqual(mcp.text(r), want)
                self.assertEqual(r["structuredContent"]["stderr"], "")
                self.assertEqual(r["structuredContent"]["exitCode"], 0)

    def test_argument_errors(self):
        cases = [
            ({"command": ""}, "Missing required argument: command"),
            ({"command": "true", "timeoutMs": 1.5}, "Invalid arguments: "),
            ({"command": "true", "timeoutMs": "100"}, "Invalid arguments: "),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                r = self.server.call("shell_execute", args)
                self.assertTrue(r["isError"])
                self.assertTrue(mcp.text(r).startswith(text), mcp.text(r))
                self.assertNotIn("structuredContent", r)
        r = self.server.call("shell_execute")
        self.assertTrue(mcp.text(r).startswith("Invalid arguments: "))

    def test_timeout_limits(self):
        r = self.server.call("shell_execute", {"command": "true", "timeoutMs": 10 ** 15})
        self.assertEqual(r["structuredContent"]["timeoutMs"], 300000)
        self.assertNotIn("isError", r)
        r = self.server.call("shell_execute", {"command": "sleep 1", "timeoutMs": -5})
        self.assertEqual(r["structuredContent"]["timeoutMs"], 1)
        self.assertTrue(r["isError"])
        self.assertEqual(r["structuredContent"]["exitCode"], -1)

    def test_classify(self):
        cases = [("ls", "safe"), ("git status", "safe"), ("ls > f", "unsafe"),
                 ("echo 'a;b'", "unsafe"), ("rm -rf /", "unsafe")]
        for command, level in cases:
            with self.subTest(command=command):
                r = self.server.call("shell_classify", {"command": command})
                self.assertNotIn("isError", r)
                self.assertEqual(mcp.text(r), level)
                self.assertEqual(r["structuredContent"],
                                 {"command": command, "isSafe": level == "safe", "level": level})
        self.assertFalse(os.path.exists(os.path.join(self.ws, "f")))
        r = self.server.call("shell_classify", {"command": ""})
        self.assertEqual(r, {"content": [{"type": "text",
                                          "text": "Missing required argument: command"}],
                             "isError": True})

    def test_tools_are_listed_in_order(self):
        tools = [t["name"] for t in self.server.request("tools/list")["result"]["tools"]]
        i = tools.index("build_command")
        self.assertEqual(tools[i:i + 3], ["build_command", "shell_execute", "shell_classify"])


class TimeoutAuditTest(ExecTestBase):
    """After a run that times out the server has no child left (running or
    zombie), nothing the command started is still running, and the server
    holds exactly the descriptors it held before."""

    def audit_after(self, command, timeout_ms, want_text, min_ms):
        pid = self.server.proc.pid
        self.server.call("shell_execute", {"command": "true"})  # warm up
        fds_before = open_descriptors(pid)
        started = time.monotonic()
        r = self.server.call("shell_execute", {"command": command, "timeoutMs": timeout_ms})
        elapsed = time.monotonic() - started
        self.assertTrue(r["isError"])
        self.assertEqual(mcp.text(r), want_text)
        sc = r["structuredContent"]
        self.assertTrue(sc["timedOut"])
        self.assertEqual(sc["exitCode"], -1)
        self.assertGreaterEqual(sc["durationMs"], min_ms)
        self.assertLess(elapsed, 10)  # the 30 s sleeps did not run out
        self.assertEqual(children_of(pid), [])
        self.assertEqual(open_descriptors(pid), fds_before)
        # Killed processes that held no pipe may need a moment to finish dying.
        deadline = time.monotonic() + 2
        while live_marked_processes() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(live_marked_processes(), [])

    def test_simple_sleep(self):
        self.audit_after("sleep %s" % MARKER, 400, "Command timed out", 400)

    def test_group_with_background_and_term_ignoring_members(self):
        command = ("sleep %s & (trap '' TERM; sleep %s) & "
                   "sleep %s >/dev/null 2>&1 & echo started >&2; sleep %s"
                   % (MARKER, MARKER, MARKER, MARKER))
        self.audit_after(command, 400, "started\n", 400 + 250)

    def test_shell_exits_but_background_holds_the_pipe(self):
        # The shell is gone at once; its background sleep keeps the output
        # open until the group is killed at the deadline.
        pid = self.server.proc.pid
        r = self.server.call("shell_execute",
                             {"command": "sleep %s & echo started" % MARKER, "timeoutMs": 400})
        self.assertTrue(r["isError"])
        self.assertEqual(mcp.text(r), "Command timed out")
        self.assertEqual(r["structuredContent"]["stdout"], "started\n")
        self.assertTrue(r["structuredContent"]["timedOut"])
        self.assertEqual(children_of(pid), [])
        self.assertEqual(live_marked_processes(), [])


class NoBashTest(ExecTestBase):
    """A search path with sh but no bash."""

    @classmethod
    def setUpClass(cls):
        cls.bin = tempfile.mkdtemp()
        os.symlink("/bin/sh", os.path.join(cls.bin, "sh"))
        cls.env = {"PATH": cls.bin}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.bin, True)

    def test_sh_is_used(self):
        r = self.server.call("shell_execute", {"command": "echo x"})
        self.assertEqual(mcp.text(r), "x\n")
        self.assertEqual(r["structuredContent"]["shell"], "sh")
        self.assertEqual(r["structuredContent"]["argv"], ["sh", "-c", "echo x"])


class BuildTest(ExecTestBase):
    """build_command against fake mvn and npm scripts first on the search path."""

    @classmethod
    def setUpClass(cls):
        cls.bin = tempfile.mkdtemp()
        for name in ("mvn", "npm"):
            path = os.path.join(cls.bin, name)
            with open(path, "w") as f:
                f.write(FAKE_TOOL)
            os.chmod(path, 0o755)
        cls.log = os.path.join(cls.bin, "log")
        cls.env = {"PATH": cls.bin + ":" + os.environ["PATH"], "FAKE_LOG": cls.log}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.bin, True)

    def setUp(self):
        super().setUp()
        if os.path.exists(self.log):
            os.remove(self.log)

    def read_log(self):
        if not os.path.exists(self.log):
            return ""
        with open(self.log) as f:
            return f.read()

    def test_runs(self):
        gradlew = os.path.join(self.ws, "gradlew")
        with open(gradlew, "w") as f:
            f.write(FAKE_TOOL)
        os.chmod(gradlew, 0o755)
        cases = [
            ("mvn", ["-B", "test"], False, "-B|test|\n", 0),
            ("mvn", ["-DskipTests=true", "package"], False, "-DskipTests=true|package|\n", 0),
            ("mvn", ["-Dstyle.color=$(touch pwned)", "compile"], False,
             "-Dstyle.color=$(touch pwned)|compile|\n", 0),
            ("mvn", ["verify"], True, "BUILD FAILURE: see above\n", 1),
            ("npm", ["run", "build"], False, "", 0),
            ("./gradlew", ["build", "--no-daemon"], False, "build|--no-daemon|\n", 0),
            ("pnpm", ["run", "test"], True, "Command exited with code -1", -1),
        ]
        for command, args, is_error, text, code in cases:
            with self.subTest(command=command, args=args):
                r = self.server.call("build_command", {"command": command, "args": args})
                self.assertEqual(r.get("isError", False), is_error)
                self.assertEqual(mcp.text(r), text)
                sc = r["structuredContent"]
                self.assertEqual(sc["command"], [command] + args)
                self.assertEqual(sc["exitCode"], code)
                self.assertEqual(sc["timeoutMs"], 300000)
                self.assertFalse(sc["timedOut"])
                self.assertEqual(sorted(sc), ["command", "durationMs", "exitCode", "stderr",
                                              "stdout", "timedOut", "timeoutMs"])
        self.assertFalse(os.path.exists(os.path.join(self.ws, "pwned")))
        where = " in %s\n" % self.ws
        self.assertEqual(self.read_log(),
                         "mvn -B test" + where + "mvn -DskipTests=true package" + where +
                         "mvn -Dstyle.color=$(touch pwned) compile" + where + "mvn verify" +
                         where + "npm run build" + where + "gradlew build --no-daemon" + where)
        self.assertEqual(children_of(self.server.proc.pid), [])

    def test_refusals(self):
        allowed = "./gradlew, gradlew, ./mvnw, mvnw, mvn, npm, pnpm, yarn"
        cases = [
            ("make", None, "Command not allowed: make. Allowed: " + allowed),
            ("/usr/bin/mvn", ["test"], "Command not allowed: /usr/bin/mvn. Allowed: " + allowed),
            ("mvn", ["clean", "install"], "Maven argument is not allowed: clean"),
            ("mvn", ["-Dfoo=bar", "test"], "Maven property is not allowed: -Dfoo=bar"),
            ("mvn", [], "Maven requires at least one goal: [compile test package verify install]"),
            ("./gradlew", ["clean"], "Gradle argument is not allowed: clean"),
            ("gradlew", None,
             "Gradle requires at least one task: [build test assemble check compileJava classes]"),
            ("npm", ["test"],
             "npm/pnpm/yarn requires: run <task> where task is one of [build test lint typecheck]"),
            ("npm", ["run", "deploy"],
             "npm task is not allowed: deploy. Allowed: [build test lint typecheck]"),
        ]
        for command, args, text in cases:
            with self.subTest(command=command, args=args):
                arguments = {"command": command}
                if args is not None:
                    arguments["args"] = args
                line, r = self.call_raw("build_command", arguments)
                self.assertTrue(r["isError"])
                self.assertEqual(mcp.text(r), text)
                self.assertEqual(r["structuredContent"], {"command": command, "args": args})
                self.assertIn(b'"structuredContent":{"args":', line)
        self.assertEqual(self.read_log(), "")


if __name__ == "__main__":
    mcp.main()
