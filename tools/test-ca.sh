#!/usr/bin/env bash
# A certificate authority made for tests, and its trust inside one Wine prefix only: every test
# and benchmark that needs certificates makes them here.
#   tools/test-ca.sh create DIR    make the authority and the servers' certificates in DIR (below)
#   tools/test-ca.sh authority DIR make the authority alone (ca.pem, ca.key) in DIR
#   tools/test-ca.sh server DIR NAME NAMES
#                                  a server certificate NAME.pem (key NAME.key, and NAME-chain.pem
#                                  followed by the authority) from DIR's authority, for NAMES, a
#                                  subjectAltName list such as IP:127.0.0.2,DNS:127.0.0.2
#   tools/test-ca.sh signer DIR NAME USAGE START END
#                                  a certificate NAME.pem (key NAME.key) from DIR's authority with
#                                  the extended key usage USAGE (codeSigning for a code-signing one),
#                                  valid from START to END (YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ)
#   tools/test-ca.sh trust DIR     trust DIR's authority in the Wine prefix that KELPA_WINEPREFIX
#                                  names (tools/wine-env.sh's default otherwise): the current user's
#                                  Root store of that prefix, nothing of this machine's own trust
#   tools/test-ca.sh untrust DIR   take that trust away again
# What `create` writes into DIR (each .pem a certificate, its key in the .key of the same name;
# every server certificate names localhost and 127.0.0.1 unless said otherwise):
#   ca.pem               the authority, the one that `trust` adds
#   server.pem           a server certificate from the authority, valid for ten years
#   server-chain.pem     the same followed by the authority: the chain a server may send
#   wrong-name.pem       from the authority, for wrong-name.example only
#   expired.pem          from the authority, valid in 2020 only
#   self-signed.pem      signed by its own key
#   other-ca.pem         another authority, never trusted
#   untrusted.pem        a server certificate from the other authority
#   untrusted-chain.pem  the same followed by the other authority
# Each server certificate is for server authentication. Needs openssl and python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

usage() {
    echo "usage: $0 create DIR | trust DIR | untrust DIR" >&2
    exit 2
}

[ $# -ge 2 ] || usage
command=$1
dir=$2
shift 2

# The extensions of a server certificate: its names and its one purpose.
server_extensions() {
    local names=$1
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
        "extendedKeyUsage=serverAuth" "subjectAltName=$names"
}

make_authority() {
    local name=$1
    mkdir -p "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/$name.key" -out "$dir/$name.pem" -days 3650 \
        -subj "/CN=Kelpa test authority $name" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

# The extensions of a signer's certificate: its one purpose.
signer_extensions() {
    local usage=$1
    printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" "extendedKeyUsage=$usage"
}

# make_server NAME AUTHORITY NAMES [START END]: a server certificate; START and END (YYYYMMDDHHMMSSZ)
# give a validity of their own through `openssl ca`, which alone takes dates in the past.
make_server() {
    local name=$1 authority=$2 names=$3
    local common_name=${names%%,*}
    common_name=${common_name#DNS:}
    make_issued "$name" "$authority" "${common_name#IP:}" "$(server_extensions "$names")" "${@:4}"
}

# make_issued NAME AUTHORITY COMMON_NAME EXTENSIONS [START END]: a certificate from AUTHORITY.
make_issued() {
    local name=$1 authority=$2 common_name=$3 extensions=$4 start=${5:-} end=${6:-}
    local work="$dir/.work-$name"
    mkdir -p "$work"
    openssl req -newkey rsa:2048 -nodes -keyout "$dir/$name.key" -out "$work/request.csr" \
        -subj "/CN=$common_name" 2>/dev/null
    printf '%s\n' "$extensions" >"$work/extensions.cnf"
    if [ -z "$start" ]; then
        openssl x509 -req -in "$work/request.csr" -CA "$dir/$authority.pem" -CAkey "$dir/$authority.key" \
            -CAcreateserial -days 3650 -extfile "$work/extensions.cnf" -out "$dir/$name.pem" 2>/dev/null
    else
        : >"$work/index.txt"
        cat >"$work/ca.cnf" <<CONF
[ca]
default_ca = test
[test]
database = $work/index.txt
new_certs_dir = $work
serial = $work/serial
default_md = sha256
policy = anything
copy_extensions = none
[anything]
commonName = supplied
CONF
        # A serial of its own for each certificate: a signature names its signer by issuer and serial.
        openssl rand -hex 8 >"$work/serial"
        openssl ca -batch -config "$work/ca.cnf" -cert "$dir/$authority.pem" -keyfile "$dir/$authority.key" \
            -in "$work/request.csr" -out "$dir/$name.pem" -startdate "$start" -enddate "$end" \
            -extfile "$work/extensions.cnf" -notext 2>/dev/null
    fi
    rm -rf "$work"
}

create() {
    mkdir -p "$dir"
    local local_names="DNS:localhost,IP:127.0.0.1"
    make_authority ca
    make_server server ca "$local_names"
    cat "$dir/server.pem" "$dir/ca.pem" >"$dir/server-chain.pem"
    make_server wrong-name ca "DNS:wrong-name.example"
    make_server expired ca "$local_names" 20200101000000Z 20201231000000Z
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/self-signed.key" -out "$dir/self-signed.pem" \
        -days 3650 -subj "/CN=localhost" -addext "subjectAltName=$local_names" \
        -addext "extendedKeyUsage=serverAuth" 2>/dev/null
    make_authority other-ca
    make_server untrusted other-ca "$local_names"
    cat "$dir/untrusted.pem" "$dir/other-ca.pem" >"$dir/untrusted-chain.pem"
    rm -f "$dir"/*.srl
}

# The registry key of the authority in the current user's Root store: its SHA-1, upper-case hex.
root_key() {
    local thumbprint
    thumbprint=$(openssl x509 -in "$dir/ca.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
    echo "HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$thumbprint"
}

trust() {
    local reg="$dir/trust-ca.reg"
    openssl x509 -in "$dir/ca.pem" -outform DER -out "$dir/ca.der"
    # The value "Blob" holds the certificate serialized as the store keeps it: the words 32 (the
    # property of the encoded certificate), 1 and the length, little-endian, then the DER.
    python3 - "$dir/ca.der" "$(root_key)" >"$reg" <<'PY'
import struct, sys
der = open(sys.argv[1], "rb").read()
blob = struct.pack("<III", 32, 1, len(der)) + der
print("REGEDIT4\n")
print("[%s]" % sys.argv[2])
print('"Blob"=hex:' + ",".join("%02x" % b for b in blob))
PY
    "$here/wine-env.sh" run wine reg import "$(winepath_of "$reg")" >/dev/null 2>&1
}

untrust() {
    "$here/wine-env.sh" run wine reg delete "$(root_key)" /f >/dev/null 2>&1 || true
}

# Wine sees the Linux root as drive Z:.
winepath_of() {
    echo "Z:${1//\//\\}"
}

case "$command:$#" in
    create:0) create ;;
    authority:0) make_authority ca ;;
    server:2)
        make_server "$1" ca "$2"
        cat "$dir/$1.pem" "$dir/ca.pem" >"$dir/$1-chain.pem"
        rm -f "$dir"/*.srl
        ;;
    signer:4) make_issued "$1" ca "Kelpa Test Signer $1" "$(signer_extensions "$2")" "$3" "$4" ;;
    trust:0) trust ;;
    untrust:0) untrust ;;
    *) usage ;;
esac
