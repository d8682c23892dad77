#!/usr/bin/env python3
"""Signing the shipped programs with Authenticode (tools/sign.sh, run by tools/build.sh), against a
certificate authority and code-signing certificates made by tools/test-ca.sh:

  sign  --package DIR --source REPO [--binary-check EXE]
      signs copies of the package's programs with a PKCS#12 file and with a PEM pair: each verifies
      against the authority (osslsigncode verify), a copy changed after signing does not, the
      signature removed gives the unsigned bytes back, the version resources and the binary check
      still pass; with a time-stamp server on 127.0.0.1 named, each signature carries its time stamp,
      and without one named, no server is asked; and each bad input (a certificate file that is missing or does not open, a wrong
      password, an expired certificate, ...) stops with a message that says which, leaving every
      program as it was.
  build --tree CLONE --unsigned DIST
      runs the build command of CLONE, whose unsigned build is done, with a certificate: every
      program of its package verifies, is the unsigned build's DIST file once its signature is
      removed, and the package check passes on the signed package; then with an expired
      certificate: the build stops, saying so, and no package is left in dist/.
  wine  --package DIR --edition EDITION --host HOST.exe -- RUNNER...
      signs a copy of one edition's programs and runs them under Wine: kelpa-call --version reads
      every library's version, each library is loaded and called, and the acceptance suite passes
      against the signed libraries.

A package folder without the programs is reported as skipped (exit 77), unless KELPA_REQUIRE_PACKAGE=1.
"""
import argparse
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

import version_resources

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools"))
import editions as edition_table  # noqa: E402
from if_package_built import SKIPPED, skipped_without_package  # noqa: E402
from wine_paths import windows_path  # noqa: E402
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIGN = os.path.join(REPO, "tools", "sign.sh")
TEST_CA = os.path.join(REPO, "tools", "test-ca.sh")
PASSWORD = "kelpa test password"
KEY_PASSWORD = "kelpa key password"
SIGNING_VARIABLES = ["KELPA_SIGN_PKCS12", "KELPA_SIGN_CERT", "KELPA_SIGN_KEY", "KELPA_SIGN_PASSWORD",
                     "KELPA_SIGN_TIMESTAMP_URL"]
# Each edition's library folder and kelpa-call in a package, from the edition table.
EDITIONS = {row["edition"]: (row["terminal"] + "/Libraries", row["caller"] + ".exe") for row in edition_table.editions()}
# The library folders of the first and the last edition, where the damaged copies are made.
FIRST_LIBRARIES = next(iter(EDITIONS.values()))[0]
LAST_LIBRARIES = list(EDITIONS.values())[-1][0]
# The extended key usage a code-signing certificate has, one that is for web servers instead, and
# a time-stamp server's.
CODE_SIGNING = "codeSigning"
SERVER_AUTH = "serverAuth"
TIME_STAMPING = "critical,timeStamping"
# The time-stamp server answers at most this many requests, each within this many seconds.
TIME_STAMP_REQUESTS = 64
TIME_STAMP_SECONDS = 30

failures = []


def check(condition, what):
    print(f"{'ok' if condition else 'FAILED'}: {what}")
    if not condition:
        failures.append(what)
    return condition


def run(command, env=None, cwd=None, timeout=600):
    done = subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def test_ca(*arguments):
    code, output = run([TEST_CA, *arguments])
    if code != 0:
        raise SystemExit(f"tools/test-ca.sh {' '.join(arguments)}: {output}")


def openssl(*arguments, cwd):
    code, output = run(["openssl", *arguments], cwd=cwd)
    if code != 0:
        raise SystemExit(f"openssl {' '.join(arguments)}: {output}")


class Authority:
    """A certificate authority made by tools/test-ca.sh and the certificates it issues, in a folder
    of files."""

    def __init__(self, folder):
        self.folder = folder
        test_ca("authority", folder)
        self.ca = self.path("ca.pem")

    def path(self, name):
        return os.path.join(self.folder, name)

    def issue(self, name, usage=CODE_SIGNING, start="-1d", end="+30d"):
        """Key, certificate (PEM) and PKCS#12 file of a new certificate valid from start to end,
        each a date as openssl ca takes it (YYMMDDHHMMSSZ), or a day count relative to now."""
        dates = []
        for value in (start, end):
            if value[0] in "+-":
                days = int(value[:-1])
                code, text = run(["date", "-u", "-d", f"{days} days", "+%Y%m%d%H%M%SZ"])
                value = text.strip()
            dates.append(value)
        test_ca("signer", self.folder, name, usage, *dates)
        openssl("pkcs12", "-export", "-inkey", f"{name}.key", "-in", f"{name}.pem", "-certfile", "ca.pem",
                "-out", f"{name}.p12", "-passout", f"pass:{PASSWORD}", cwd=self.folder)
        openssl("pkey", "-in", f"{name}.key", "-aes256", "-passout", f"pass:{KEY_PASSWORD}",
                "-out", f"{name}-encrypted.key", cwd=self.folder)
        return self.path(name)


class TimeStampServer:
    """An RFC 3161 time-stamp server on 127.0.0.1 (openssl ts answers), run in a thread; it counts
    the requests it gets."""

    def __init__(self, authority, certificate):
        self.requests = 0
        config = authority.path("tsa.cnf")
        with open(authority.path("tsa-serial"), "w") as f:
            f.write("01\n")
        with open(config, "w") as f:
            f.write(f"""[tsa]
default_tsa = kelpa
[kelpa]
serial = {authority.path('tsa-serial')}
signer_cert = {certificate}.pem
certs = {authority.ca}
signer_key = {certificate}.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
""")
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            # osslsigncode reads an HTTP/1.1 answer only.
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                server.requests += 1
                query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                done = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin"],
                                      input=query, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      timeout=TIME_STAMP_SECONDS)
                self.send_response(200 if done.returncode == 0 else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(done.stdout)))
                self.end_headers()
                self.wfile.write(done.stdout)

            def log_message(self, *arguments):
                pass

        self.http = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.http.timeout = TIME_STAMP_SECONDS
        self.url = f"http://127.0.0.1:{self.http.server_address[1]}/"
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        for _ in range(TIME_STAMP_REQUESTS):
            if self.stopping:
                break
            self.http.handle_request()

    def stop(self):
        self.stopping = True
        self.http.server_close()


def signing_environment(**variables):
    env = {k: v for k, v in os.environ.items() if k not in SIGNING_VARIABLES}
    env.update({f"KELPA_SIGN_{k.upper()}": v for k, v in variables.items()})
    return env


def programs_in(folder):
    found = []
    for top, _, names in os.walk(folder):
        for name in names:
            if name.endswith((".dll", ".exe")):
                found.append(os.path.relpath(os.path.join(top, name), folder))
    return sorted(found)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def contents(folder):
    return {name: read(os.path.join(folder, name)) for name in programs_in(folder)}


def verifies(path, ca):
    code, output = run(["osslsigncode", "verify", "-CAfile", ca, "-in", path])
    return code == 0 and "Signature verification: ok" in output


def without_signature(path, scratch):
    out = os.path.join(scratch, "unsigned-" + os.path.basename(path))
    if os.path.exists(out):
        os.remove(out)
    code, _ = run(["osslsigncode", "remove-signature", "-in", path, "-out", out])
    return read(out) if code == 0 else b""


def copy_programs(dist, to, editions=tuple(EDITIONS)):
    """The programs of a package, in the package's layout, under `to`."""
    for edition in editions:
        folder, caller = EDITIONS[edition]
        os.makedirs(os.path.join(to, folder), exist_ok=True)
        shutil.copy(os.path.join(dist, caller), os.path.join(to, caller))
        for name in os.listdir(os.path.join(dist, folder)):
            if name.endswith(".dll"):
                shutil.copy(os.path.join(dist, folder, name), os.path.join(to, folder, name))


def has_programs(dist):
    return all(os.path.exists(os.path.join(dist, folder)) and os.path.exists(os.path.join(dist, caller))
               for folder, caller in EDITIONS.values())


def check_signed_folder(label, folder, unsigned, ca, scratch):
    """Every program in `folder` is signed, verifies, and is its unsigned bytes once the signature goes."""
    names = programs_in(folder)
    check(names == sorted(unsigned), f"{label}: the programs are those of the unsigned build")
    for name in names:
        path = os.path.join(folder, name)
        check(read(path) != unsigned[name] and verifies(path, ca), f"{label}: {name} is signed and verifies")
        check(without_signature(path, scratch) == unsigned[name],
              f"{label}: {name} without its signature is the unsigned build's file")


def sign_mode(options):
    if skipped_without_package(has_programs(options.package)):
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="kelpa-signing-") as scratch:
        pki = os.path.join(scratch, "pki")
        os.makedirs(pki)
        authority = Authority(pki)
        good = authority.issue("good")
        expired = authority.issue("expired", start="250101000000Z", end="250201000000Z")
        early = authority.issue("early", start="+10d", end="+40d")
        server = authority.issue("server", usage=SERVER_AUTH)
        time_stamps = TimeStampServer(authority, authority.issue("tsa", usage=TIME_STAMPING))
        garbage = os.path.join(pki, "garbage.p12")
        with open(garbage, "wb") as f:
            f.write(b"this is not a certificate\n" * 20)
        unsigned_dir = os.path.join(scratch, "unsigned")
        copy_programs(options.package, unsigned_dir)
        unsigned = contents(unsigned_dir)

        # The two ways to name a certificate.
        for label, env in (("PKCS#12", signing_environment(pkcs12=good + ".p12", password=PASSWORD)),
                           ("PEM pair", signing_environment(cert=good + ".pem", key=good + "-encrypted.key",
                                                            password=KEY_PASSWORD))):
            folder = os.path.join(scratch, label.replace(" ", "-").replace("#", ""))
            shutil.copytree(unsigned_dir, folder)
            code, output = run([SIGN, "sign", folder], env=env)
            if not check(code == 0, f"{label}: tools/sign.sh signs (exit {code})"):
                print(output)
                continue
            check_signed_folder(label, folder, unsigned, authority.ca, scratch)
            version = read(os.path.join(REPO, "VERSION")).decode().strip()
            copyright_line = version_resources.copyright_of(REPO)
            for path, file_name, description in version_resources.shipped_programs(REPO):
                problems = version_resources.check_program(read(os.path.join(folder, path)), file_name,
                                                           description, version, copyright_line)
                check(problems == [], f"{label}: {path} keeps its version resource {problems}")
            if options.binary_check:
                code, output = run([options.binary_check, "--gtest_filter=Dist/ShippedDeliverable.*"],
                                   env=dict(os.environ, KELPA_CHECK_PACKAGE_DIR=folder))
                check(code == 0 and "[  PASSED  ]" in output, f"{label}: the binary check passes on the signed DLLs")
                if code != 0:
                    print(output[-3000:])
            # A signed file changed afterwards, one byte in its code, fails verification.
            tampered = os.path.join(folder, FIRST_LIBRARIES, "KELPA_BASE.dll")
            data = bytearray(read(tampered))
            data[len(data) // 3] ^= 0xFF
            with open(tampered, "wb") as f:
                f.write(data)
            check(not verifies(tampered, authority.ca), f"{label}: a DLL changed after signing fails verification")
        check(time_stamps.requests == 0, f"without a time-stamp server named, none is asked ({time_stamps.requests})")

        # With a time-stamp server named, each signature carries its time stamp.
        folder = os.path.join(scratch, "time-stamped")
        shutil.copytree(unsigned_dir, folder)
        code, output = run([SIGN, "sign", folder], env=signing_environment(
            pkcs12=good + ".p12", password=PASSWORD, timestamp_url=time_stamps.url))
        check(code == 0, f"with a time-stamp server: tools/sign.sh signs (exit {code})")
        check(time_stamps.requests == len(unsigned),
              f"the time-stamp server is asked once per program ({time_stamps.requests} of {len(unsigned)})")
        for name in programs_in(folder):
            code, output = run(["osslsigncode", "verify", "-CAfile", authority.ca, "-TSA-CAfile", authority.ca,
                                "-in", os.path.join(folder, name)])
            check(code == 0 and "Timestamp Server Signature verification: ok" in output,
                  f"time-stamped: {name} verifies with its time stamp")
        time_stamps.stop()

        # Bad input: the message says which, and no program is changed.
        damaged_dir = os.path.join(scratch, "damaged")
        shutil.copytree(unsigned_dir, damaged_dir)
        truncated = os.path.join(damaged_dir, LAST_LIBRARIES, "KELPA_LADDER2.dll")
        with open(truncated, "wb") as f:
            f.write(unsigned[LAST_LIBRARIES + "/KELPA_LADDER2.dll"][:100])
        missing = os.path.join(pki, "missing.p12")
        cases = [
            ("a certificate file that is missing", signing_environment(pkcs12=missing, password=PASSWORD),
             f"the certificate file {missing} (KELPA_SIGN_PKCS12) does not exist or cannot be read", None),
            ("a certificate file that does not open", signing_environment(pkcs12=garbage, password=PASSWORD),
             f"the certificate file {garbage} does not open as PKCS#12 (.p12, .pfx)", None),
            ("a wrong password", signing_environment(pkcs12=good + ".p12", password="wrong"),
             f"wrong password for the certificate file {good}.p12 (KELPA_SIGN_PASSWORD)", None),
            ("an expired certificate", signing_environment(pkcs12=expired + ".p12", password=PASSWORD),
             'the certificate "CN = Kelpa Test Signer expired" expired on Feb  1 00:00:00 2025 GMT', None),
            ("a certificate not yet valid", signing_environment(pkcs12=early + ".p12", password=PASSWORD),
             'the certificate "CN = Kelpa Test Signer early" is not valid before', None),
            ("a certificate for web servers", signing_environment(pkcs12=server + ".p12", password=PASSWORD),
             'the certificate "CN = Kelpa Test Signer server" is not for code signing', None),
            ("a PEM certificate that does not open", signing_environment(cert=garbage, key=good + ".key"),
             f"the certificate file {garbage} does not open as a PEM certificate", None),
            ("a wrong password for the PEM key",
             signing_environment(cert=good + ".pem", key=good + "-encrypted.key", password="wrong"),
             f"wrong password for the private key {good}-encrypted.key (KELPA_SIGN_PASSWORD)", None),
            ("the key of another certificate", signing_environment(cert=good + ".pem", key=expired + ".key"),
             f"the private key {expired}.key is not the key of the certificate {good}.pem", None),
            ("a certificate without its key", signing_environment(cert=good + ".pem"),
             "KELPA_SIGN_CERT and KELPA_SIGN_KEY go together", None),
            ("a program that cannot be signed", signing_environment(pkcs12=good + ".p12", password=PASSWORD),
             f"osslsigncode could not sign {LAST_LIBRARIES}/KELPA_LADDER2.dll; nothing in {damaged_dir} is signed",
             damaged_dir),
        ]
        for label, env, message, target in cases:
            folder = target or os.path.join(scratch, "bad")
            if target is None:
                shutil.rmtree(folder, ignore_errors=True)
                shutil.copytree(unsigned_dir, folder)
            before = contents(folder)
            code, output = run([SIGN, "sign", folder], env=env)
            said = "sign: " + message in output
            check(code == 1 and said, f"{label}: stops (exit {code}) saying \"{message}\"")
            if not said:
                print(output)
            check(contents(folder) == before, f"{label}: no program is changed")
    print(f"signing: {'ok' if not failures else f'{len(failures)} FAILED'}")
    return 1 if failures else 0


def build_mode(options):
    tree, version = options.tree, read(os.path.join(options.tree, "VERSION")).decode().strip()
    unsigned = contents_of_package(options.unsigned)
    with tempfile.TemporaryDirectory(prefix="kelpa-signing-build-") as scratch:
        authority = Authority(scratch)
        good = authority.issue("good")
        expired = authority.issue("expired", start="250101000000Z", end="250201000000Z")

        code, output = run(["tools/build.sh"], env=signing_environment(pkcs12=good + ".p12", password=PASSWORD),
                           cwd=tree)
        check(code == 0, f"the build command signs (exit {code})")
        lines = output.rstrip("\n").split("\n")
        check(lines[-1].startswith("build: every DLL and kelpa-call is signed (Authenticode, SHA-256) by "
                                   "CN = Kelpa Test Signer good"), f"its last line names the signer: {lines[-1]!r}")
        check_signed_folder("signed build", os.path.join(tree, "dist"), unsigned, authority.ca, scratch)
        code, output = run([sys.executable, os.path.join(tree, "tests/release/package_check.py"),
                            "--package", os.path.join(tree, "dist"), "--source", tree],
                           env=dict(os.environ, KELPA_REQUIRE_PACKAGE="1"))
        check(code == 0, "the package check passes on the signed package (its SHA256SUMS are of the signed files)")
        if code != 0:
            print(output)
        info = read(os.path.join(tree, "dist", "BUILD-INFO.txt")).decode()
        check(re.search(r"^signature: Authenticode \(SHA-256\) by CN = Kelpa Test Signer good \(valid until [^)]*\), "
                        r"not time-stamped \(it stops verifying when the certificate expires\)$", info, re.MULTILINE)
              is not None, "BUILD-INFO.txt names the signature, and that it carries no time stamp")

        code, output = run(["tools/build.sh"], env=signing_environment(pkcs12=expired + ".p12", password=PASSWORD),
                           cwd=tree)
        check(code != 0 and 'sign: the certificate "CN = Kelpa Test Signer expired" expired on' in output,
              f"with an expired certificate the build stops, saying so (exit {code})")
        check("build: stopped: the programs cannot be signed (above); dist/ holds no package" in output,
              "it says that dist/ holds no package")
        check(not os.path.exists(os.path.join(tree, "dist")) and
              not os.path.exists(os.path.join(tree, f"kelpa-{version}.zip")), "dist/ and the archive are gone")
        if failures:
            print(output)
    print(f"signed build: {'ok' if not failures else f'{len(failures)} FAILED'}")
    return 1 if failures else 0


def contents_of_package(dist):
    found = {}
    for edition in EDITIONS:
        folder, caller = EDITIONS[edition]
        found[caller] = read(os.path.join(dist, caller))
        for name in sorted(os.listdir(os.path.join(dist, folder))):
            found[f"{folder}/{name}"] = read(os.path.join(dist, folder, name))
    return found


def wine_mode(options):
    if skipped_without_package(has_programs(options.package)):
        return SKIPPED
    folder_name, caller = EDITIONS[options.edition]
    with tempfile.TemporaryDirectory(prefix=f"kelpa-signed-{options.edition}-") as scratch:
        os.makedirs(os.path.join(scratch, "pki"))
        authority = Authority(os.path.join(scratch, "pki"))
        good = authority.issue("good")
        package = os.path.join(scratch, "package")
        copy_programs(options.package, package, [options.edition])
        unsigned = contents(package)
        code, output = run([SIGN, "sign", package], env=signing_environment(pkcs12=good + ".p12", password=PASSWORD))
        check(code == 0, f"tools/sign.sh signs the {options.edition} programs (exit {code})")
        check_signed_folder(options.edition, package, unsigned, authority.ca, scratch)

        tool = os.path.join(package, caller)
        code, output = run(options.runner + [tool, "--version"], cwd=package, timeout=300)
        lines = output.replace("\r\n", "\n").rstrip("\n").split("\n")
        version = read(os.path.join(REPO, "VERSION")).decode().strip()
        libraries = [f"{name}.dll: {version}.0" for name in version_resources.contract_descriptions(REPO)]
        check(code == 0 and lines[1:] == libraries,
              f"the signed {caller} --version reads each signed library's file version: {lines}")

        # Each signed library loads and answers: one call of each, in one process.
        batch = os.path.join(package, "calls.txt")
        with open(batch, "w", newline="\r\n") as f:
            for name in version_resources.contract_descriptions(REPO):
                f.write(f"{name}.dll\tPeltoGetInteger\tkelpa_signing_test\\never\n")
        code, output = run(options.runner + [tool, "--batch", windows_path(batch)], cwd=package, timeout=300)
        answers = output.replace("\r\n", "\n").count("result: 0\n--- exit 0\n")
        check(code == 0 and answers == len(libraries),
              f"each signed library loads and answers a call ({answers} of {len(libraries)})")
        if code != 0 or answers != len(libraries):
            print(output)

        # The acceptance suite against the signed libraries, as against the shipping ones: the
        # download tests, which need the test build's hosts, skip.
        env = dict(os.environ, KELPA_DELIVERABLE_DIR=windows_path(os.path.join(package, folder_name)),
                   KELPA_TEST_GRID_SETTINGS_HOST="shipping-build", KELPA_TEST_MEMBER_AREA_HOST="shipping-build")
        code, output = run(options.runner + [options.host], env=env, timeout=900)
        passed = code == 0 and "[  PASSED  ]" in output and "FAILED" not in output
        check(passed, f"the acceptance suite passes against the signed {options.edition} libraries (exit {code})")
        summary = [line for line in output.split("\n") if line.startswith("[  PASSED  ]") or "FAILED" in line]
        print("\n".join(summary[:40]))
    print(f"signed {options.edition}: {'ok' if not failures else f'{len(failures)} FAILED'}")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["sign", "build", "wine"])
    parser.add_argument("--package")
    parser.add_argument("--source", default=REPO)
    parser.add_argument("--binary-check")
    parser.add_argument("--tree")
    parser.add_argument("--unsigned")
    parser.add_argument("--edition", choices=sorted(EDITIONS))
    parser.add_argument("--host")
    # The command that runs a Windows program comes last, after "--".
    arguments = sys.argv[1:]
    split = arguments.index("--") if "--" in arguments else len(arguments)
    options = parser.parse_args(arguments[:split])
    options.runner = arguments[split + 1:]
    if options.mode == "wine" and not (options.runner and options.host and options.edition and options.package):
        parser.error("wine takes --package, --edition, --host and, after --, the command that runs a Windows program")
    return {"sign": sign_mode, "build": build_mode, "wine": wine_mode}[options.mode](options)


if __name__ == "__main__":
    sys.exit(main())
