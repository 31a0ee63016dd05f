"""Repository insight end to end: project/scan and git/diffStats (methods of
the server's own) and the git_info tool, over stdio against real trees and
repositories made with the git command. Member order is checked on the
bytes the server wrote."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import mcp

FIXED_TIME = 1700000000  # 2023-11-14T22:13:20Z
FIXED_TEXT = "2023-11-14T22:13:20Z"


def ordered(line):
    """The response with every object as a list of (key, value) pairs."""
    return json.loads(line, object_pairs_hook=lambda pairs: pairs)


def as_dict(pairs):
    return dict(pairs)


class RepoTestCase(unittest.TestCase):
    def setUp(self):
        # The real path, so that paths Git prints compare equal to ours.
        self.tmp = os.path.realpath(tempfile.mkdtemp(prefix="pavik-e2e-repo-"))
        self.home = os.path.join(self.tmp, "home")
        os.mkdir(self.home)
        self.env = {
            "HOME": self.home,
            "GIT_CONFIG_NOSYSTEM": "1",
            "GIT_CONFIG_GLOBAL": os.devnull,
            "GIT_AUTHOR_NAME": "Test",
            "GIT_AUTHOR_EMAIL": "test@example.com",
            "GIT_COMMITTER_NAME": "Test",
            "GIT_COMMITTER_EMAIL": "test@example.com",
        }

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def write(self, rel, content=""):
        p = self.path(rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)

    def git(self, repo, *args):
        env = dict(os.environ)
        env.update(self.env)
        subprocess.run(["git", "-C", repo] + list(args), check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def new_repo(self, rel):
        repo = self.path(rel)
        os.makedirs(repo, exist_ok=True)
        self.git(repo, "init", "-q", "-b", "main")
        return repo

    def commit_all(self, repo):
        self.git(repo, "add", "-A")
        self.git(repo, "commit", "-q", "-m", "c")

    def server(self, workspace):
        return mcp.Server(workspace, env=self.env)

    def raw_request(self, srv, method, params=None):
        msg = {"jsonrpc": "2.0", "id": 7, "method": method}
        if params is not None:
            msg["params"] = params
        srv.send_raw(json.dumps(msg).encode() + b"\n")
        line = srv.read_raw_line()
        self.assertTrue(line, "no response; stderr:\n" + srv.stderr())
        return line


def fix_times(root):
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            os.utime(os.path.join(dirpath, name), ns=(FIXED_TIME * 10**9,) * 2,
                     follow_symlinks=False)


def file_node(name, rel, size):
    return [("name", name), ("relativePath", rel), ("kind", "file"), ("size", size),
            ("modifiedAt", FIXED_TEXT)]


def dir_node(name, rel, children=None):
    node = [("name", name), ("relativePath", rel), ("kind", "directory")]
    if children:
        node.append(("children", children))
    return node


class ProjectScanTest(RepoTestCase):
    def test_tree_order_fields_and_filters(self):
        ws = self.path("ws")
        self.write("ws/b.txt", "bb")
        self.write("ws/A.txt", "")
        self.write("ws/src/main.c", "int x;\n")
        self.write("ws/src/.gitignore", "*.tmp\n")
        self.write("ws/src/drop.tmp", "x")
        self.write("ws/lib/keep.tmp", "x")
        os.makedirs(self.path("ws/Docs"))
        self.write("ws/.git/HEAD", "ref: refs/heads/main\n")
        self.write("ws/node_modules/p/index.js", "")
        os.symlink("b.txt", self.path("ws/link.txt"))
        os.mkfifo(self.path("ws/pipe"))
        fix_times(ws)
        with self.server(ws) as srv:
            resp = ordered(self.raw_request(srv, "project/scan"))
        result = as_dict(resp)["result"]
        self.assertEqual([k for k, _ in result],
                         ["rootPath", "rootName", "tree", "truncated", "totalNodeCount",
                          "scannedAt"])
        r = as_dict(result)
        self.assertEqual(r["rootPath"], os.path.realpath(ws))
        self.assertEqual(r["rootName"], "ws")
        self.assertEqual(r["tree"], [
            dir_node("Docs", "Docs"),
            dir_node("lib", "lib", [file_node("keep.tmp", "lib/keep.tmp", 1)]),
            dir_node("src", "src", [file_node(".gitignore", "src/.gitignore", 6),
                                    file_node("main.c", "src/main.c", 7)]),
            file_node("A.txt", "A.txt", 0),
            file_node("b.txt", "b.txt", 2),
        ])
        self.assertIs(r["truncated"], False)
        self.assertEqual(r["totalNodeCount"], 9)  # the pipe is counted without a node
        self.assertRegex(r["scannedAt"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

    def test_budget_and_root_path(self):
        self.write("proj/a/x.txt", "x")
        self.write("proj/b.txt", "b")
        self.write("proj/.gitignore", "!node_modules/\n")
        self.write("proj/node_modules/m.js", "")
        ws = self.path("ws")
        os.makedirs(ws)
        root = self.path("proj") + "/"
        with self.server(ws) as srv:
            one = as_dict(srv.request("project/scan", {"rootPath": root, "maxNodes": 1})["result"])
            full = as_dict(srv.request("project/scan", {"rootPath": root, "maxNodes": -1})["result"])
            exact = as_dict(srv.request("project/scan", {"rootPath": root, "maxNodes": 6})["result"])
            missing = srv.request("project/scan", {"rootPath": self.path("nope")})
        self.assertEqual(one["rootPath"], root)
        self.assertEqual(one["rootName"], "proj")
        self.assertEqual([n["name"] for n in one["tree"]], ["a"])
        self.assertNotIn("children", one["tree"][0])
        self.assertEqual((one["truncated"], one["totalNodeCount"]), (True, 1))
        self.assertEqual([n["name"] for n in full["tree"]], ["a", "node_modules", ".gitignore", "b.txt"])
        self.assertEqual((full["truncated"], full["totalNodeCount"]), (False, 6))
        self.assertEqual((exact["truncated"], exact["totalNodeCount"]), (False, 6))
        self.assertEqual(missing["result"]["tree"], [])
        self.assertEqual(missing["result"]["totalNodeCount"], 0)


class GitDiffStatsTest(RepoTestCase):
    def test_changes_in_order_and_nothing_to_report(self):
        repo = self.new_repo("repo")
        self.write("repo/mod.txt", "a\nb\nc\n")
        self.write("repo/sub/in.txt", "1\n")
        self.write("repo/.gitignore", "*.log\n")
        self.write("repo/forced.log", "1\n")
        self.write("repo/img.bin", b"\x89PNG\0\0\x01")
        self.git(repo, "add", "-A")
        self.git(repo, "add", "-f", "forced.log")
        self.git(repo, "commit", "-q", "-m", "c")
        plain = self.path("plain")
        os.makedirs(plain)
        with self.server(repo) as srv:
            clean = ordered(self.raw_request(srv, "git/diffStats"))
            self.write("repo/mod.txt", "a\nB\nc\nd\n")       # +2 -1
            self.write("repo/forced.log", "1\n2\n")           # left out by *.log
            self.write("repo/img.bin", b"\x89PNG\0\0\x02")    # binary: 0 0
            self.git(repo, "mv", "sub/in.txt", "sub/renamed.txt")  # 0 0
            self.write("repo/sub/new.txt", "1\n2\n3")         # untracked: +3
            self.write("repo/top.txt", "x\n")                 # untracked: +1
            changed = ordered(self.raw_request(srv, "git/diffStats"))
            sub = srv.request("git/diffStats", {"rootPath": os.path.join(repo, "sub")})
            none = ordered(self.raw_request(srv, "git/diffStats", {"rootPath": plain}))
        self.assertEqual([k for k, _ in clean], ["jsonrpc", "id"])
        self.assertEqual([k for k, _ in none], ["jsonrpc", "id"])
        self.assertEqual(as_dict(changed)["result"],
                         [("filesChanged", 5), ("insertions", 6), ("deletions", 1)])
        # Tracked changes of the whole repository, untracked ones below sub only.
        self.assertEqual(sub["result"], {"filesChanged": 4, "insertions": 5, "deletions": 1})


class GitInfoTest(RepoTestCase):
    def test_definition_and_answers(self):
        repo = self.new_repo("repo")
        self.write("repo/a.txt", "one\n")
        self.commit_all(repo)
        self.write("repo/a.txt", "one\ntwo\n")
        plain = self.path("plain")
        os.makedirs(plain)
        with self.server(repo) as srv:
            tools = srv.request("tools/list")["result"]["tools"]
            changed = srv.call("git_info", ["any", "value"])
        with self.server(plain) as srv:
            none = srv.call("git_info")
        info = [t for t in tools if t["name"] == "git_info"]
        self.assertEqual(info, [{
            "name": "git_info",
            "description": "Get git repository information: branch, status, and diff summary.",
            "inputSchema": {"type": "object", "properties": {}, "additionalProperties": False},
        }])
        self.assertNotIn("isError", none)
        self.assertEqual(mcp.text(none), "No Git repository detected")
        self.assertEqual(none["structuredContent"], {"repository": False})
        s = changed["structuredContent"]
        self.assertEqual(list(s), ["branch", "cachedDiffStat", "diffStat", "repository", "status"])
        self.assertEqual(s["branch"], "main")
        self.assertEqual(s["status"], "M a.txt")
        self.assertTrue(s["diffStat"].startswith("a.txt | 1 +"), s["diffStat"])
        self.assertEqual(s["cachedDiffStat"], "")
        self.assertEqual(mcp.text(changed), "Branch: main\n\nStatus:\nM a.txt\n\nDiff:\n%s\n" % s["diffStat"])


if __name__ == "__main__":
    mcp.main()
