#!/usr/bin/env python3
"""The interop run: the web client of every edition against real HTTP servers from Debian's
packages, each started here on a loopback address of its own, port 80 for plain HTTP and 443 for
HTTPS (the client's default ports).

For every server and cell (a GET of a static file, a POST to an echo; bodies of 7 bytes, 65,535
bytes and none; plain and over TLS; and the general exchange's cells, "X ...": GETs of 7 bytes and
a megabyte, a JSON POST echoed, an echo without a length, HEAD, a 204 and a 404 with the server's
page; over TLS alone for nginx+client-cert, an nginx that asks every client for a certificate and
serves those without one) each edition's KELPA_BASE.dll makes the same request COUNT times
(TLS_COUNT over TLS, a sixth of either for a megabyte), through tests/interop/interop_client.cpp under Wine (one process per
edition makes every cell). The TLS cells use a certificate authority made for the run
(tools/test-ca.sh) and trusted in the Wine prefix only while the run lasts; the servers' certificate
names their addresses. A response is whole when the call returned the body and
its length, lost when it returned 0 for a body that is not empty, and garbled otherwise (for an
empty body, 0 is the whole answer). The run prints a table of the cells and one of the servers, and
its last line counts each edition's cell as a test: passed when every response was whole.

    interop_run.py --edition NAME CLIENT.exe KELPA_BASE.dll [--edition ...] [--count N] [--tls-count N]
                   [--servers a,b]

tools/interop.sh names every edition of the edition table (cmake/editions.table), each with the
client of its test tree and its shipping KELPA_BASE.dll.

Every server listens on 127.0.0.x only, is stopped at the end, and every request loop is bounded
by COUNT; each client process by a time limit.
"""
import argparse
import itertools
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from wine_paths import windows_path  # noqa: E402
WINE = [os.path.join(ROOT, "tools", "wine-env.sh"), "run", "wine"]
TEST_CA = os.path.join(ROOT, "tools", "test-ca.sh")

# The client reaches every server on the default ports; each server has a loopback address of its
# own, away from 127.0.0.1 (the tests' own peers) and 127.0.0.2 (the benchmark's).
PORT = 80
TLS_PORT = 443
SERVERS = {
    "nginx": "127.0.0.11",
    "apache2": "127.0.0.12",
    "apache2+deflate": "127.0.0.13",
    "lighttpd": "127.0.0.14",
    "python": "127.0.0.15",
    "node": "127.0.0.16",
    "nginx+client-cert": "127.0.0.17",
}
# Servers that serve over TLS alone: a TLS setting is what they are there for.
TLS_ONLY = {"nginx+client-cert"}

# The bodies: a short one, the largest the client returns whole, and none.
BODY_SIZES = [7, 65535, 0]
# The general exchange's cells: (cell, method, path, request body, expected body, status). The path
# "/doc<size>.txt" serves body_of(size); "/echo" echoes with its length, "/stream" without one (the
# server frames it itself: nginx's echo module, apache2's CGI and Node answer an HTTP/1.1 request
# chunked; lighttpd gathers a short CGI answer and sends its length; Python's runs to the close),
# "/nocontent" answers 204, and a missing file the server's own 404 page (any body: "*").
MEGABYTE = 1 << 20
JSON_BODY = b'{"symbol":"EURUSD","side":"buy","volume":0.1,"note":"' + b"x" * 100 + b'"}'
STREAM_BODY = b'{"fill":"' + b"y" * 20000 + b'"}'
EXCHANGE_CELLS = [
    ("X GET 7 B", "GET", "/doc7.txt", b"", "doc7", 200),
    ("X GET 1 MiB", "GET", "/doc%d.txt" % MEGABYTE, b"", "doc%d" % MEGABYTE, 200),
    ("X POST JSON echo", "POST", "/echo", JSON_BODY, "json", 200),
    ("X POST no length", "POST", "/stream", STREAM_BODY, "stream", 200),
    ("X HEAD", "HEAD", "/doc7.txt", b"", "empty", 200),
    ("X 204", "GET", "/nocontent", b"", "empty", 204),
    ("X 404 with body", "GET", "/missing.txt", b"", "*", 404),
]
# A megabyte per request: fewer of them.
MEGABYTE_COUNT_DIVISOR = 6
# Long enough for the slowest edition (32-bit under qemu) to make a few hundred requests.
CLIENT_LIMIT_SECONDS = 600
START_LIMIT_SECONDS = 20


def body_of(size):
    """Printable lines (no NUL, which would cut the caller's text), ends marked."""
    if size == 0:
        return b""
    text = bytearray((ord("a") + at % 26) if at % 64 != 63 else ord("\n") for at in range(size))
    text[0] = ord("<")
    text[-1] = ord(">")
    return bytes(text)


def form_data_of(size):
    """A form body of `size` bytes that no server reads as anything but text."""
    return b"" if size == 0 else (b"k=" + b"v" * max(0, size - 2))[:size]


class Servers:
    """The servers of the run, each in its own process group, all stopped by stop()."""

    def __init__(self, work):
        self.work = work
        self.www = os.path.join(work, "www")
        self.cgi = os.path.join(work, "cgi")
        self.processes = {}
        self.errors = {}
        for folder in (self.www, self.cgi):
            os.makedirs(folder)
        # The servers' workers run as unprivileged users: the folders must be readable by all.
        os.chmod(work, 0o755)
        for folder in (self.www, self.cgi):
            os.chmod(folder, 0o755)
        for size in BODY_SIZES + [MEGABYTE]:
            path = os.path.join(self.www, "doc%d.txt" % size)
            with open(path, "wb") as file:
                file.write(body_of(size))
            os.chmod(path, 0o644)
        for script in ("echo.cgi", "stream.cgi", "nocontent.cgi"):
            shutil.copy(os.path.join(HERE, script), os.path.join(self.cgi, script))
            os.chmod(os.path.join(self.cgi, script), 0o755)
        self.tls = None  # (certificate, key) once made

    def make_certificate(self):
        """The run's authority, and one server certificate from it naming every server's address."""
        authority = os.path.join(self.work, "ca")
        subprocess.run([TEST_CA, "authority", authority], check=True, capture_output=True)
        subprocess.run([TEST_CA, "server", authority, "servers",
                        ",".join("IP:" + address for address in SERVERS.values())], check=True, capture_output=True)
        certificate = os.path.join(authority, "servers.pem")
        key = os.path.join(authority, "servers.key")
        self.tls = (certificate, key)
        self.authority = os.path.join(authority, "ca.pem")
        return authority

    def echo_path(self, name):
        return "/echo"

    def start(self, names):
        for name in names:
            commands = getattr(self, "_command_" + name.replace("+", "_").replace("-", "_"))(SERVERS[name])
            if isinstance(commands[0], str):
                commands = [commands]
            log = open(os.path.join(self.work, name + ".log"), "wb")
            self.processes[name] = [subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                                     start_new_session=True) for command in commands]
        for name in names:
            ports = ([] if name in TLS_ONLY else [PORT]) + ([TLS_PORT] if self.tls else [])
            for port in ports:
                if name not in self.errors and not self._wait_listening(name, port):
                    self.errors[name] = "did not listen on %s:%d (log: %s)" % (
                        SERVERS[name], port, os.path.join(self.work, name + ".log"))

    def _wait_listening(self, name, port):
        deadline = time.monotonic() + START_LIMIT_SECONDS
        while time.monotonic() < deadline:
            if any(process.poll() is not None for process in self.processes[name]):
                return False
            try:
                with socket.create_connection((SERVERS[name], port), timeout=1):
                    return True
            except OSError:
                time.sleep(0.1)
        return False

    def stop(self):
        every = [process for processes in self.processes.values() for process in processes]
        for process in every:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in every:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    def _write(self, name, text):
        path = os.path.join(self.work, name)
        with open(path, "w") as file:
            file.write(text)
        return path

    def _command_nginx(self, address, name="nginx", client_certificate=False):
        temp = os.path.join(self.work, name + "-temp")
        os.makedirs(temp, exist_ok=True)
        plain_listen = "" if client_certificate else "listen %s:%d;" % (address, PORT)
        tls_listen = ""
        if self.tls:
            tls_listen = "listen %s:%d ssl; ssl_certificate %s; ssl_certificate_key %s;" % (
                address, TLS_PORT, self.tls[0], self.tls[1])
            if client_certificate:
                # Asks every client for a certificate from the run's authority; one without any is
                # served all the same.
                tls_listen += " ssl_verify_client optional; ssl_client_certificate %s;" % self.authority
        conf = self._write(name + ".conf", f"""
load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;
daemon off;
worker_processes 1;
pid {self.work}/{name}.pid;
error_log {self.work}/{name}-error.log;
events {{ worker_connections 64; }}
http {{
    access_log off;
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    client_body_temp_path {temp}/body;
    proxy_temp_path {temp}/proxy;
    fastcgi_temp_path {temp}/fastcgi;
    uwsgi_temp_path {temp}/uwsgi;
    scgi_temp_path {temp}/scgi;
    server {{
        {plain_listen}
        {tls_listen}
        root {self.www};
        location = /echo {{
            client_body_buffer_size 128k;
            client_max_body_size 1m;
            default_type text/plain;
            echo_read_request_body;
            echo_request_body;
        }}
        location = /stream {{
            client_body_buffer_size 128k;
            client_max_body_size 1m;
            default_type application/json;
            echo_read_request_body;
            echo_request_body;
        }}
        location = /nocontent {{
            return 204;
        }}
    }}
}}
""")
        return ["nginx", "-c", conf, "-p", self.work]

    def _command_nginx_client_cert(self, address):
        return self._command_nginx(address, "nginx-client-cert", client_certificate=True)

    def _apache_conf(self, name, address, deflate):
        run = os.path.join(self.work, name + "-run")
        os.makedirs(run, exist_ok=True)
        modules = "/usr/lib/apache2/modules"
        deflate_lines = ""
        if deflate:
            # As Debian's own deflate.conf has it: text compressed for clients that offer gzip.
            deflate_lines = f"""
LoadModule filter_module {modules}/mod_filter.so
LoadModule deflate_module {modules}/mod_deflate.so
AddOutputFilterByType DEFLATE text/html text/plain text/xml text/css text/javascript
"""
        tls_lines = ""
        if self.tls:
            tls_lines = f"""
LoadModule socache_shmcb_module {modules}/mod_socache_shmcb.so
LoadModule ssl_module {modules}/mod_ssl.so
SSLSessionCache shmcb:{run}/ssl_cache(512000)
Listen {address}:{TLS_PORT}
<VirtualHost {address}:{TLS_PORT}>
    SSLEngine on
    SSLCertificateFile {self.tls[0]}
    SSLCertificateKeyFile {self.tls[1]}
</VirtualHost>
"""
        return self._write(name + ".conf", f"""
ServerRoot {run}
DefaultRuntimeDir {run}
PidFile {run}/apache2.pid
Mutex file:{run} default
LoadModule mpm_prefork_module {modules}/mod_mpm_prefork.so
LoadModule authz_core_module {modules}/mod_authz_core.so
LoadModule mime_module {modules}/mod_mime.so
LoadModule alias_module {modules}/mod_alias.so
LoadModule cgi_module {modules}/mod_cgi.so
{deflate_lines}
StartServers 2
MinSpareServers 2
MaxSpareServers 4
MaxRequestWorkers 8
User www-data
Group www-data
ServerName {address}
Listen {address}:{PORT}
ErrorLog {run}/error.log
TypesConfig /etc/mime.types
DocumentRoot {self.www}
<Directory {self.www}>
    Require all granted
</Directory>
ScriptAlias /echo {self.cgi}/echo.cgi
ScriptAlias /stream {self.cgi}/stream.cgi
ScriptAlias /nocontent {self.cgi}/nocontent.cgi
<Directory {self.cgi}>
    Require all granted
</Directory>
{tls_lines}
""")

    def _command_apache2(self, address):
        return ["apache2", "-f", self._apache_conf("apache2", address, False), "-DFOREGROUND"]

    def _command_apache2_deflate(self, address):
        return ["apache2", "-f", self._apache_conf("apache2-deflate", address, True), "-DFOREGROUND"]

    def _command_lighttpd(self, address):
        tls_lines = ""
        if self.tls:
            tls_lines = f"""
server.modules += ("mod_openssl")
$SERVER["socket"] == "{address}:{TLS_PORT}" {{
    ssl.engine = "enable"
    ssl.pemfile = "{self.tls[0]}"
    ssl.privkey = "{self.tls[1]}"
}}
"""
        conf = self._write("lighttpd.conf", f"""
server.modules = ("mod_alias", "mod_cgi")
server.document-root = "{self.www}"
server.bind = "{address}"
server.port = {PORT}
server.username = "www-data"
server.groupname = "www-data"
mimetype.assign = (".txt" => "text/plain")
alias.url = ("/echo" => "{self.cgi}/echo.cgi", "/stream" => "{self.cgi}/stream.cgi",
             "/nocontent" => "{self.cgi}/nocontent.cgi")
cgi.assign = (".cgi" => "/usr/bin/python3")
{tls_lines}
""")
        return ["lighttpd", "-D", "-f", conf]

    def _plain_and_tls(self, command, address):
        commands = [command + [address, str(PORT), self.www]]
        if self.tls:
            commands.append(command + [address, str(TLS_PORT), self.www, self.tls[0], self.tls[1]])
        return commands

    def _command_python(self, address):
        return self._plain_and_tls([sys.executable, os.path.join(HERE, "python_server.py")], address)

    def _command_node(self, address):
        return self._plain_and_tls(["node", os.path.join(HERE, "node_server.js")], address)


def run_plan(client, dll, cells, work, edition):
    """Each cell's counts, or None and why, in the order of `cells` (address, method, data, body, count)."""
    plan = os.path.join(work, "plan-%s.txt" % edition)
    with open(plan, "w") as file:
        for address, method, data_path, body_path, count in cells:
            body_field = body_path if body_path == "*" else windows_path(body_path)
            if isinstance(method, int):
                file.write("%s\t%d\t%s\t%s\t%d\n" % (address, method, windows_path(data_path), body_field, count))
            else:  # the general exchange: the method's name and the status expected
                name, status = method
                file.write("%s\t%s\t%s\t%s\t%d\t%d\n" % (address, name, windows_path(data_path), body_field,
                                                         count, status))
    command = WINE + [client, windows_path(dll), windows_path(plan)]
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=CLIENT_LIMIT_SECONDS)
        output, why = done.stdout, "the client stopped (exit %d): %s" % (done.returncode, done.stderr.strip()[-300:])
    except subprocess.TimeoutExpired as stopped:
        output = stopped.stdout.decode() if isinstance(stopped.stdout, bytes) else (stopped.stdout or "")
        why = "the client did not finish in %d s" % CLIENT_LIMIT_SECONDS
    results = []
    for line in output.splitlines():
        if line.startswith("whole="):
            fields = dict(field.split("=", 1) for field in line.split())
            results.append(({key: fields[key] for key in ("whole", "lost", "garbled", "lengths")}, ""))
        elif line.startswith("error="):
            results.append((None, line[len("error="):]))
    return results + [(None, why)] * (len(cells) - len(results))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--edition", nargs=3, action="append", required=True, metavar=("NAME", "CLIENT", "DLL"),
                        help="an edition's name, its client and its KELPA_BASE.dll; once per edition")
    parser.add_argument("--count", type=int, default=60)
    parser.add_argument("--tls-count", type=int, default=None, help="requests per TLS cell (default: --count; 0: none)")
    parser.add_argument("--servers", default=",".join(SERVERS))
    options = parser.parse_args()
    names = [name for name in options.servers.split(",") if name]
    unknown = [name for name in names if name not in SERVERS]
    tls_count = options.count if options.tls_count is None else options.tls_count
    if not tls_count:
        names = [name for name in names if name not in TLS_ONLY]
    if unknown or options.count < 1 or tls_count < 0:
        parser.error("unknown servers %s, or a count below 1" % unknown)
    editions = [tuple(edition) for edition in options.edition]

    work = tempfile.mkdtemp(prefix="kelpa-interop-")
    servers = Servers(work)
    rows = []
    authority = None
    schemes = [("", "", options.count)]
    try:
        if tls_count:
            authority = servers.make_certificate()
            subprocess.run([TEST_CA, "trust", authority], check=True, capture_output=True)
            schemes.append(("https://", "HTTPS ", tls_count))
        servers.start(names)
        cells = []
        for name, (scheme, scheme_name, count), (method, method_name), size in itertools.product(
                names, schemes, ((1, "GET"), (2, "POST")), BODY_SIZES):
            if name in TLS_ONLY and not scheme:
                continue
            body = body_of(size) if method == 1 else form_data_of(size)
            data = b"n=1" if method == 1 else body
            path = "/doc%d.txt" % size if method == 1 else servers.echo_path(name)
            data_path = os.path.join(work, "data-%s-%d" % (method_name, size))
            body_path = os.path.join(work, "body-%s-%d" % (method_name, size))
            for file_path, contents in ((data_path, data), (body_path, body)):
                with open(file_path, "wb") as file:
                    file.write(contents)
            cell = "%s%s %s" % (scheme_name, method_name, "%d B" % size if size else "empty")
            cells.append((name, cell, (scheme + SERVERS[name] + path, method, data_path, body_path, count)))
        exchange_files = {"empty": b"", "doc7": body_of(7), "doc%d" % MEGABYTE: body_of(MEGABYTE),
                          "json": JSON_BODY, "stream": STREAM_BODY}
        for key, contents in exchange_files.items():
            with open(os.path.join(work, "x-" + key), "wb") as file:
                file.write(contents)
        for name, (scheme, scheme_name, count), (cell, method, path, data, body, status) in itertools.product(
                names, schemes, EXCHANGE_CELLS):
            if name in TLS_ONLY and not scheme:
                continue
            data_path = os.path.join(work, "x-data-%d" % len(data))
            with open(data_path, "wb") as file:
                file.write(data)
            body_path = "*" if body == "*" else os.path.join(work, "x-" + body)
            cell_count = max(1, count // MEGABYTE_COUNT_DIVISOR) if "MiB" in cell else count
            cells.append((name, scheme_name + cell,
                          (scheme + SERVERS[name] + path, (method, status), data_path, body_path, cell_count)))
        runnable = [cell for cell in cells if cell[0] not in servers.errors]
        for edition, client, dll in editions:
            results = iter(run_plan(client, dll, [plan for _, _, plan in runnable], work, edition))
            for name, cell, _ in cells:
                if name in servers.errors:
                    rows.append((name, cell, edition, None, servers.errors[name]))
                else:
                    counts, why = next(results)
                    rows.append((name, cell, edition, counts, why))
    finally:
        servers.stop()
        if authority:
            subprocess.run([TEST_CA, "untrust", authority], capture_output=True)

    cell_counts = {(name, cell): plan[4] for name, cell, plan in cells}
    rows.sort(key=lambda row: (names.index(row[0]), [cell for _, cell, _ in cells].index(row[1]), row[2]))
    print("%-16s %-24s %-7s %6s %5s %8s  %s" % ("server", "cell", "edition", "whole", "lost", "garbled", "notes"))
    passed = failed = 0
    totals = {}
    for name, cell, edition, counts, why in rows:
        total = totals.setdefault(name, [0, 0, 0, 0])
        if counts is None:
            failed += 1
            total[3] += 1
            print("%-16s %-24s %-7s %6s %5s %8s  %s" % (name, cell, edition, "-", "-", "-", why))
            continue
        whole, lost, garbled = int(counts["whole"]), int(counts["lost"]), int(counts["garbled"])
        total[0] += whole
        total[1] += lost
        total[2] += garbled
        note = "garbled lengths: " + counts["lengths"] if counts["lengths"] else ""
        print("%-16s %-24s %-7s %6d %5d %8d  %s" % (name, cell, edition, whole, lost, garbled, note))
        wanted = cell_counts[(name, cell)]
        if lost == 0 and garbled == 0 and whole == wanted:
            passed += 1
        else:
            failed += 1
    print()
    print("%-18s %6s %5s %8s %7s" % ("server", "whole", "lost", "garbled", "no run"))
    for name in names:
        whole, lost, garbled, not_run = totals.get(name, [0, 0, 0, 0])
        print("%-18s %6d %5d %8d %7d" % (name, whole, lost, garbled, not_run))
    print("interop: %d passed, %d failed" % (passed, failed))
    if failed == 0:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("(the servers' logs: %s)" % work)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
