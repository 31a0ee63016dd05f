"""download_update against local HTTPS servers, and the start-up hardening
seen from outside the process.

The test makes its own certificate authority with the openssl command; the
server under test trusts it only because SSL_CERT_FILE names it. All traffic
stays on 127.0.0.1.
"""
import gzip
import http.server
import json
import os
import re
import shutil
import socketserver
import ssl
import stat
import subprocess
import tempfile
import threading
import unittest
import zlib

import mcp

PAYLOAD = bytes(i % 251 for i in range(1234))
MAX_BYTES = 524288000
STALL_SECONDS = 8  # longer than the 5 s minimum deadline


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_certificates(d):
    """A test authority with a server certificate for 127.0.0.1, and a
    self-signed certificate nobody trusts."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Download Test Authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
    with open(os.path.join(d, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=127.0.0.1", cwd=d)
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2",
            "-extfile", "server.ext", cwd=d)
    openssl("req", "-x509", *ec, "-keyout", "rogue.key", "-out", "rogue.pem", "-days", "2",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", cwd=d)


_big_bodies = {}


def gzipped_zeros(n):
    """n zero bytes, gzip-compressed (a few hundred KiB for 500 MiB)."""
    if n not in _big_bodies:
        comp = zlib.compressobj(9, zlib.DEFLATED, 31)
        chunk = bytes(1 << 20)
        parts = []
        left = n
        while left > 0:
            take = min(left, len(chunk))
            parts.append(comp.compress(chunk[:take]))
            left -= take
        parts.append(comp.flush())
        _big_bodies[n] = b"".join(parts)
    return _big_bodies[n]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    stop = threading.Event()
    seen = []  # (path, User-Agent) of every request

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=(), reason=None):
        self.send_response(code, reason)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        Handler.seen.append((self.path, self.headers.get("User-Agent")))
        p = self.path
        if p.startswith("/files/"):
            self.reply(200, PAYLOAD)
        elif p == "/missing":
            self.reply(404, b"no such file")
        elif p == "/created":
            self.reply(201, b"made")
        elif p == "/odd-reason":
            self.reply(503, b"", reason="Back Later")
        elif p.startswith("/hop/"):
            n = int(p[len("/hop/"):])
            if n > 0:
                self.reply(302, headers=[("Location", "/hop/%d" % (n - 1))])
            else:
                self.reply(200, b"landed")
        elif p == "/to-https":
            self.reply(301, headers=[("Location", "https://localhost:%d/files/moved.bin"
                                      % self.server.server_address[1])])
        elif p == "/to-http":
            self.reply(302, headers=[("Location", Handler.plain_url + "/files/plain.bin")])
        elif p == "/ua":
            self.reply(200, (self.headers.get("User-Agent") or "").encode())
        elif p == "/empty.txt":
            self.reply(200, b"")
        elif p == "/gzip.txt":
            self.reply(200, gzip.compress(PAYLOAD * 10), [("Content-Encoding", "gzip")])
        elif p.startswith("/zeros/"):
            n = int(p[len("/zeros/"):])
            self.reply(200, gzipped_zeros(n), [("Content-Encoding", "gzip")])
        elif p == "/stall-body.bin":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            Handler.stop.wait(STALL_SECONDS)
        elif p == "/stall-headers.bin":
            Handler.stop.wait(STALL_SECONDS)
        else:
            self.reply(200, b"payload:" + p.encode())


class PlainHandler(Handler):
    hits = []

    def do_GET(self):
        PlainHandler.hits.append(self.path)
        self.reply(200, b"plain")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def start(handler, cert=None, key=None):
    srv = Server(("127.0.0.1", 0), handler)
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv


def setUpModule():
    global CERTS, HTTPS, ROGUE, PLAIN
    CERTS = tempfile.mkdtemp(prefix="dl-certs-")
    make_certificates(CERTS)
    HTTPS = start(Handler, os.path.join(CERTS, "server.pem"), os.path.join(CERTS, "server.key"))
    ROGUE = start(Handler, os.path.join(CERTS, "rogue.pem"), os.path.join(CERTS, "rogue.key"))
    PLAIN = start(PlainHandler)
    Handler.plain_url = "http://127.0.0.1:%d" % PLAIN.server_address[1]


def tearDownModule():
    Handler.stop.set()
    for s in (HTTPS, ROGUE, PLAIN):
        s.shutdown()
        s.server_close()
    shutil.rmtree(CERTS, ignore_errors=True)


def url(path, server=None):
    return "https://127.0.0.1:%d%s" % ((server or HTTPS).server_address[1], path)


class DownloadTest(unittest.TestCase):
    def setUp(self):
        self.workspace = tempfile.mkdtemp(prefix="dl-ws-")
        self.tmp = tempfile.mkdtemp(prefix="dl-tmp-")
        env = {"SSL_CERT_FILE": os.path.join(CERTS, "ca.pem"), "TMPDIR": self.tmp}
        for k in ("SSL_CERT_DIR", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"):
            env[k] = ""
        self.server = mcp.Server(self.workspace, env=env)
        self.server.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                                           "clientInfo": {"name": "t", "version": "1"}})

    def tearDown(self):
        self.server.close()
        shutil.rmtree(self.workspace, ignore_errors=True)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def download(self, **args):
        self.before = sorted(os.listdir(self.tmp))
        return self.server.call("download_update", args)

    def assert_saved(self, result, name, body):
        self.assertFalse(result.get("isError", False), mcp.text(result))
        sc = result["structuredContent"]
        path = sc["path"]
        self.assertEqual(sc["filename"], name)
        self.assertEqual(sc["bytes"], len(body))
        self.assertEqual(mcp.text(result),
                         "Downloaded %s (%d bytes) to %s" % (name, len(body), path))
        directory = os.path.dirname(path)
        self.assertEqual(os.path.dirname(directory), self.tmp)
        self.assertRegex(os.path.basename(directory), r"^ostrelpavik-update-.+")
        self.assertEqual(stat.S_IMODE(os.stat(directory).st_mode), 0o700)
        self.assertEqual(os.listdir(directory), [name])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), body)
        return sc

    def assert_failed(self, result, message, prefix=False):
        self.assertTrue(result.get("isError"), mcp.text(result))
        if prefix:
            self.assertTrue(mcp.text(result).startswith(message), mcp.text(result))
        else:
            self.assertEqual(mcp.text(result), message)
        self.assertEqual(sorted(os.listdir(self.tmp)), self.before,
                         "a failed download left files behind")

    def test_success_text_and_structured_order(self):
        u = url("/files/x.dmg")
        params = {"name": "download_update", "arguments": {"url": u}}
        self.server.send_raw(json.dumps({"jsonrpc": "2.0", "id": 7, "method": "tools/call",
                                         "params": params}).encode() + b"\n")
        line = self.server.read_raw_line()
        # Pairs keep the members in the order they were written.
        resp = dict(json.loads(line, object_pairs_hook=lambda kv: kv))
        sc_pairs = dict(resp["result"])["structuredContent"]
        self.assertEqual([k for k, _ in sc_pairs],
                         ["bytes", "durationMs", "filename", "path", "url"])
        sc = dict(sc_pairs)
        self.assertEqual(sc["url"], u)
        self.assertIsInstance(sc["durationMs"], int)
        self.assertTrue(os.path.isabs(sc["path"]))
        self.assert_saved(json.loads(line)["result"], "x.dmg", PAYLOAD)

    def test_names(self):
        cases = [
            ({"url": url("/releases/app-2.0/download")}, "app-2.0"),
            ({"url": url("/")}, "download"),
            ({"url": url("/app%2520x.dmg")}, "app x.dmg"),
            ({"url": url("/files/a.bin?name=b.zip#c.pkg")}, "a.bin"),
            ({"url": url("/files/a.bin"), "filename": "../../x.sh"}, "x.sh"),
            ({"url": url("/files/a.bin"), "filename": ".."}, "download"),
            ({"url": url("/files/a.bin"), "filename": "App-0.4.0.dmg"}, "App-0.4.0.dmg"),
        ]
        for args, name in cases:
            with self.subTest(args=args):
                r = self.download(**args)
                self.assertFalse(r.get("isError", False), mcp.text(r))
                sc = r["structuredContent"]
                self.assertEqual(sc["filename"], name)
                self.assertEqual(os.path.basename(sc["path"]), name)
                self.assertEqual(os.path.dirname(os.path.dirname(sc["path"])), self.tmp)
                self.assertTrue(os.path.isfile(sc["path"]))
        # Every call made its own directory, and nothing escaped TMPDIR.
        self.assertEqual(len(os.listdir(self.tmp)), len(cases))

    def test_user_agent_and_redirects(self):
        self.assert_saved(self.download(url=url("/ua"), filename="ua.txt"), "ua.txt",
                          b"OstrelPavikBuilder-Updater/1.0")
        # The name comes from the URL asked for, not from the redirect target.
        self.assert_saved(self.download(url=url("/to-https")), "download", PAYLOAD)
        Handler.seen.clear()
        self.assert_saved(self.download(url=url("/hop/10"), filename="h.txt"), "h.txt",
                          b"landed")
        self.assertEqual(len(Handler.seen), 11)
        self.assertEqual({ua for _, ua in Handler.seen}, {"OstrelPavikBuilder-Updater/1.0"})
        r = self.download(url=url("/hop/11"))
        self.assert_failed(r, "Download failed: HTTP request: ", prefix=True)
        self.assertIn("redirect", mcp.text(r).lower())

    def test_redirect_to_http_is_refused(self):
        PlainHandler.hits.clear()
        r = self.download(url=url("/to-http"))
        self.assert_failed(r, "Download failed: HTTP request: ", prefix=True)
        self.assertEqual(PlainHandler.hits, [], "the plain-http server was contacted")
        self.assertEqual(set(r["structuredContent"]), {"durationMs", "url"})

    def test_status_failures(self):
        cases = [
            ("/missing", "Download failed: HTTP 404 404 Not Found"),
            ("/created", "Download failed: HTTP 201 201 Created"),
            ("/odd-reason", "Download failed: HTTP 503 503 Back Later"),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                r = self.download(url=url(path))
                self.assert_failed(r, message)
                self.assertEqual(r["structuredContent"]["url"], url(path))
                self.assertIsInstance(r["structuredContent"]["durationMs"], int)

    def test_connection_failures(self):
        r = self.download(url=url("/files/a.bin", ROGUE))  # certificate nobody vouches for
        self.assert_failed(r, "Download failed: HTTP request: ", prefix=True)
        self.assertIn("certificate", mcp.text(r).lower())
        r = self.download(url="https://127.0.0.1:1/a.bin")  # nothing listens
        self.assert_failed(r, "Download failed: HTTP request: ", prefix=True)

    def test_compressed_and_empty_bodies(self):
        sc = self.assert_saved(self.download(url=url("/gzip.txt")), "gzip.txt", PAYLOAD * 10)
        self.assertEqual(sc["bytes"], len(PAYLOAD) * 10)
        self.assert_saved(self.download(url=url("/empty.txt")), "empty.txt", b"")

    def test_stalls_past_the_deadline(self):
        cases = [
            ("/stall-body.bin", "Download failed: writing file: "),
            ("/stall-headers.bin", "Download failed: HTTP request: "),
        ]
        for path, prefix in cases:
            with self.subTest(path=path):
                r = self.download(url=url(path), timeoutMs=1)  # raised to the 5 s minimum
                self.assert_failed(r, prefix, prefix=True)
                ms = r["structuredContent"]["durationMs"]
                # About 5 s: the minimum deadline, not the 1 ms asked for, and
                # not the server's stall either.
                self.assertGreaterEqual(ms, 4900, mcp.text(r))
                self.assertLess(ms, STALL_SECONDS * 1000, mcp.text(r))

    def test_size_limit_counts_saved_bytes(self):
        sc = self.download(url=url("/zeros/%d" % MAX_BYTES), filename="exact.bin")
        self.assertFalse(sc.get("isError", False), mcp.text(sc))
        path = sc["structuredContent"]["path"]
        self.assertEqual(os.path.getsize(path), MAX_BYTES)
        self.assertEqual(sc["structuredContent"]["bytes"], MAX_BYTES)
        shutil.rmtree(os.path.dirname(path))
        r = self.download(url=url("/zeros/%d" % (MAX_BYTES + 1)))
        self.assert_failed(r, "Download failed: file exceeds maximum size of 524288000 bytes")

    def test_argument_errors(self):
        cases = [
            ({}, "Missing required argument: url"),
            ({"url": ""}, "Missing required argument: url"),
            ({"url": None}, "Missing required argument: url"),
            ({"url": "http://127.0.0.1/x.dmg"}, "URL must use HTTPS scheme, got: http"),
            ({"url": "ftp://127.0.0.1/x.dmg"}, "URL must use HTTPS scheme, got: ftp"),
            ({"url": "127.0.0.1/x.dmg"}, "URL must use HTTPS scheme, got: "),
            ({"url": ":x"}, "Invalid URL: missing protocol scheme"),
            ({"url": "https://127.0.0.1/a\x01b"}, "Invalid URL: invalid control character in URL"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.download(**args)
                self.assertTrue(r.get("isError"))
                self.assertEqual(mcp.text(r), message)
                self.assertNotIn("structuredContent", r)
        prefixed = [
            {"url": 5},
            {"url": url("/files/a.bin"), "timeoutMs": "5000"},
            {"url": url("/files/a.bin"), "timeoutMs": 10.0},
        ]
        for args in prefixed:
            with self.subTest(args=args):
                r = self.download(**args)
                self.assertTrue(r.get("isError"))
                self.assertTrue(mcp.text(r).startswith("Invalid arguments: "), mcp.text(r))
        r = self.server.call("download_update")  # no "arguments" at all
        self.assertTrue(mcp.text(r).startswith("Invalid arguments: "), mcp.text(r))
        self.assertEqual(os.listdir(self.tmp), [])

    def test_temp_directory_failure(self):
        shutil.rmtree(self.tmp)
        r = self.server.call("download_update", {"url": url("/files/a.bin")})
        self.assertTrue(r.get("isError"))
        self.assertTrue(mcp.text(r).startswith("Failed to create temp directory: "), mcp.text(r))
        self.assertNotIn("structuredContent", r)
        os.mkdir(self.tmp)

    def test_definition(self):
        tools = self.server.request("tools/list")["result"]["tools"]
        d = [t for t in tools if t["name"] == "download_update"][0]
        self.assertEqual(d["inputSchema"]["required"], ["url"])
        self.assertEqual(d["inputSchema"]["properties"]["timeoutMs"],
                         {"description": "Download timeout in milliseconds (default 120000)",
                          "minimum": 5000, "type": "integer"})
        self.assertFalse(d["inputSchema"]["additionalProperties"])


LOADER_VARS = {
    # removed: loader names, any case, and the prefixes
    "DYLD_INSERT_LIBRARIES": "/nonexistent/x.dylib",
    "LD_PRELOAD_64": "/nonexistent/y.so",
    "ld_debug": "files",
    "LD_LIBRARY_PATH": "/nonexistent-lib",
    # kept: only exact names and leading prefixes count
    "LD_AUDIT_X": "kept-1",
    "LD_LIBRARY_PATH_64": "kept-2",
    "XDYLD_X": "kept-3",
}
REMOVED = ["DYLD_INSERT_LIBRARIES", "LD_PRELOAD_64", "ld_debug", "LD_LIBRARY_PATH"]


def dangerous(name):
    up = "".join(c.upper() if "a" <= c <= "z" else c for c in name)
    return up in ("LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT", "LD_DEBUG") or \
        up.startswith("DYLD_") or up.startswith("LD_PRELOAD")


class HardeningTest(unittest.TestCase):
    def setUp(self):
        self.workspace = tempfile.mkdtemp(prefix="dl-ws-")

    def tearDown(self):
        shutil.rmtree(self.workspace, ignore_errors=True)

    def start(self, env):
        s = mcp.Server(self.workspace, env=env, log_level="info")
        s.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                                 "clientInfo": {"name": "t", "version": "1"}})
        return s

    def test_loader_variables_stripped_and_logged(self):
        for k in LOADER_VARS:
            os.environ.pop(k, None)
        with self.start(dict(LOADER_VARS)) as s:
            names = [t["name"] for t in s.request("tools/list")["result"]["tools"]]
            child_env = None
            if "shell_execute" in names:
                r = s.call("shell_execute", {"command": "env"})
                child_env = r["structuredContent"]["stdout"]
            with open("/proc/%d/limits" % s.proc.pid) as f:
                limits = f.read()
            s.close()
            log = s.stderr()
        lines = [l for l in log.splitlines() if "stripped dangerous environment variables" in l]
        self.assertEqual(len(lines), 1, log)
        expected = [k for k in {**os.environ, **LOADER_VARS} if dangerous(k)]
        self.assertEqual(expected[-len(REMOVED):], REMOVED)
        m = re.search(r'vars="?\[([^\]]*)\]', lines[0])
        self.assertIsNotNone(m, lines[0])
        self.assertEqual(m.group(1).split(), expected)
        core = [l for l in limits.splitlines() if l.startswith("Max core file size")]
        self.assertEqual(core[0].split()[4:6], ["0", "0"], core)
        if child_env is None:
            self.skipTest("shell_execute not registered; children checked via the log only")
        names_seen = [l.split("=", 1)[0] for l in child_env.splitlines() if "=" in l]
        for k in REMOVED:
            self.assertNotIn(k, names_seen)
        for k in ("LD_AUDIT_X", "LD_LIBRARY_PATH_64", "XDYLD_X"):
            self.assertIn("%s=%s" % (k, LOADER_VARS[k]), child_env.splitlines())

    def test_nothing_dangerous_no_record(self):
        if any(dangerous(k) for k in os.environ):
            self.skipTest("the runner's own environment holds loader variables")
        with self.start({"SOME_VAR": "1"}) as s:
            s.close()
            log = s.stderr()
        self.assertIn("starting MCP server", log)
        self.assertNotIn("stripped dangerous environment variables", log)


if __name__ == "__main__":
    mcp.main()
