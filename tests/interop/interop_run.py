#!/usr/bin/env python3
"""The interop run: the web client of both editions against real HTTP servers from Debian's
packages, each started here on a loopback address of its own, port 80 (the port the client uses).

For every server and cell (a GET of a static file, a POST to an echo; bodies of 7 bytes, 65,535
bytes and none) each edition's KELPA_BASE.dll makes the same request COUNT times, through
tests/interop/interop_client.cpp under Wine (one process per edition makes every cell). A response is whole when the call returned the body and
its length, lost when it returned 0 for a body that is not empty, and garbled otherwise (for an
empty body, 0 is the whole answer). The run prints a table of the cells and one of the servers, and
its last line counts each edition's cell as a test: passed when every response was whole.

    interop_run.py --client32 EXE --dll32 DLL --client64 EXE --dll64 DLL [--count N] [--servers a,b]

Every server listens on 127.0.0.x only, is stopped at the end, and every request loop is bounded
by COUNT; each client process by a time limit.
"""
import argparse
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
WINE = [os.path.join(ROOT, "tools", "wine-env.sh"), "run", "wine"]

# The client reaches every server on port 80; each server has a loopback address of its own, away
# from 127.0.0.1 (the tests' own peers) and 127.0.0.2 (the benchmark's).
PORT = 80
SERVERS = {
    "nginx": "127.0.0.11",
    "apache2": "127.0.0.12",
    "apache2+deflate": "127.0.0.13",
    "lighttpd": "127.0.0.14",
    "python": "127.0.0.15",
    "node": "127.0.0.16",
}

# The bodies: a short one, the largest the client returns whole, and none.
BODY_SIZES = [7, 65535, 0]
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


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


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
        for size in BODY_SIZES:
            path = os.path.join(self.www, "doc%d.txt" % size)
            with open(path, "wb") as file:
                file.write(body_of(size))
            os.chmod(path, 0o644)
        echo = os.path.join(self.cgi, "echo.cgi")
        shutil.copy(os.path.join(HERE, "echo.cgi"), echo)
        os.chmod(echo, 0o755)

    def echo_path(self, name):
        return "/echo"

    def start(self, names):
        for name in names:
            command = getattr(self, "_command_" + name.replace("+", "_"))(SERVERS[name])
            log = open(os.path.join(self.work, name + ".log"), "wb")
            self.processes[name] = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                                    start_new_session=True)
        for name in names:
            if not self._wait_listening(name):
                self.errors[name] = "did not listen on %s:%d (log: %s)" % (
                    SERVERS[name], PORT, os.path.join(self.work, name + ".log"))

    def _wait_listening(self, name):
        deadline = time.monotonic() + START_LIMIT_SECONDS
        while time.monotonic() < deadline:
            if self.processes[name].poll() is not None:
                return False
            try:
                with socket.create_connection((SERVERS[name], PORT), timeout=1):
                    return True
            except OSError:
                time.sleep(0.1)
        return False

    def stop(self):
        for process in self.processes.values():
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in self.processes.values():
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

    def _command_nginx(self, address):
        temp = os.path.join(self.work, "nginx-temp")
        os.makedirs(temp, exist_ok=True)
        conf = self._write("nginx.conf", f"""
load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;
daemon off;
worker_processes 1;
pid {self.work}/nginx.pid;
error_log {self.work}/nginx-error.log;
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
        listen {address}:{PORT};
        root {self.www};
        location = /echo {{
            client_body_buffer_size 128k;
            client_max_body_size 1m;
            default_type text/plain;
            echo_read_request_body;
            echo_request_body;
        }}
    }}
}}
""")
        return ["nginx", "-c", conf, "-p", self.work]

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
<Directory {self.cgi}>
    Require all granted
</Directory>
""")

    def _command_apache2(self, address):
        return ["apache2", "-f", self._apache_conf("apache2", address, False), "-DFOREGROUND"]

    def _command_apache2_deflate(self, address):
        return ["apache2", "-f", self._apache_conf("apache2-deflate", address, True), "-DFOREGROUND"]

    def _command_lighttpd(self, address):
        conf = self._write("lighttpd.conf", f"""
server.modules = ("mod_alias", "mod_cgi")
server.document-root = "{self.www}"
server.bind = "{address}"
server.port = {PORT}
server.username = "www-data"
server.groupname = "www-data"
mimetype.assign = (".txt" => "text/plain")
alias.url = ("/echo" => "{self.cgi}/echo.cgi")
cgi.assign = (".cgi" => "/usr/bin/python3")
""")
        return ["lighttpd", "-D", "-f", conf]

    def _command_python(self, address):
        return [sys.executable, os.path.join(HERE, "python_server.py"), address, str(PORT), self.www]

    def _command_node(self, address):
        return ["node", os.path.join(HERE, "node_server.js"), address, str(PORT), self.www]


def run_plan(client, dll, cells, work, edition):
    """Each cell's counts, or None and why, in the order of `cells` (address, method, data, body, count)."""
    plan = os.path.join(work, "plan-%s.txt" % edition)
    with open(plan, "w") as file:
        for address, method, data_path, body_path, count in cells:
            file.write("%s\t%d\t%s\t%s\t%d\n" % (address, method, windows_path(data_path), windows_path(body_path),
                                                 count))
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
    parser.add_argument("--client32", required=True)
    parser.add_argument("--dll32", required=True)
    parser.add_argument("--client64", required=True)
    parser.add_argument("--dll64", required=True)
    parser.add_argument("--count", type=int, default=60)
    parser.add_argument("--servers", default=",".join(SERVERS))
    options = parser.parse_args()
    names = [name for name in options.servers.split(",") if name]
    unknown = [name for name in names if name not in SERVERS]
    if unknown or options.count < 1:
        parser.error("unknown servers %s, or a count below 1" % unknown)
    editions = [("32-bit", options.client32, options.dll32), ("64-bit", options.client64, options.dll64)]

    work = tempfile.mkdtemp(prefix="kelpa-interop-")
    servers = Servers(work)
    rows = []
    try:
        servers.start(names)
        cells = []
        for name in names:
            for method, method_name in ((1, "GET"), (2, "POST")):
                for size in BODY_SIZES:
                    body = body_of(size) if method == 1 else form_data_of(size)
                    data = b"n=1" if method == 1 else body
                    path = "/doc%d.txt" % size if method == 1 else servers.echo_path(name)
                    data_path = os.path.join(work, "data-%s-%d" % (method_name, size))
                    body_path = os.path.join(work, "body-%s-%d" % (method_name, size))
                    for file_path, contents in ((data_path, data), (body_path, body)):
                        with open(file_path, "wb") as file:
                            file.write(contents)
                    cell = "%s %s" % (method_name, "%d B" % size if size else "empty")
                    cells.append((name, cell, (SERVERS[name] + path, method, data_path, body_path, options.count)))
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

    rows.sort(key=lambda row: (names.index(row[0]), [cell for _, cell, _ in cells].index(row[1]), row[2]))
    print("%-16s %-12s %-7s %6s %5s %8s  %s" % ("server", "cell", "edition", "whole", "lost", "garbled", "notes"))
    passed = failed = 0
    totals = {}
    for name, cell, edition, counts, why in rows:
        total = totals.setdefault(name, [0, 0, 0, 0])
        if counts is None:
            failed += 1
            total[3] += 1
            print("%-16s %-12s %-7s %6s %5s %8s  %s" % (name, cell, edition, "-", "-", "-", why))
            continue
        whole, lost, garbled = int(counts["whole"]), int(counts["lost"]), int(counts["garbled"])
        total[0] += whole
        total[1] += lost
        total[2] += garbled
        note = "garbled lengths: " + counts["lengths"] if counts["lengths"] else ""
        print("%-16s %-12s %-7s %6d %5d %8d  %s" % (name, cell, edition, whole, lost, garbled, note))
        if lost == 0 and garbled == 0 and whole == options.count:
            passed += 1
        else:
            failed += 1
    print()
    print("%-16s %6s %5s %8s %7s" % ("server", "whole", "lost", "garbled", "no run"))
    for name in names:
        whole, lost, garbled, not_run = totals.get(name, [0, 0, 0, 0])
        print("%-16s %6d %5d %8d %7d" % (name, whole, lost, garbled, not_run))
    print("interop: %d passed, %d failed" % (passed, failed))
    if failed == 0:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("(the servers' logs: %s)" % work)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
