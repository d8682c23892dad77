#!/usr/bin/env bash
# A certificate authority made for tests, and its trust inside one Wine prefix only.
#   tools/test-ca.sh create DIR    make the authority and the servers' certificates in DIR (below)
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

[ $# -eq 2 ] || usage
command=$1
dir=$2

# The extensions of a server certificate: its names and its one purpose.
server_extensions() {
    local names=$1
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
        "extendedKeyUsage=serverAuth" "subjectAltName=$names"
}

make_authority() {
    local name=$1
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/$name.key" -out "$dir/$name.pem" -days 3650 \
        -subj "/CN=Kelpa test authority $name" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

# make_server NAME AUTHORITY NAMES [START END]: a server certificate; START and END (YYYYMMDDHHMMSSZ)
# give a validity of their own through `openssl ca`, which alone takes dates in the past.
make_server() {
    local name=$1 authority=$2 names=$3 start=${4:-} end=${5:-}
    local work="$dir/.work-$name" common_name=${names%%,*}
    mkdir -p "$work"
    openssl req -newkey rsa:2048 -nodes -keyout "$dir/$name.key" -out "$work/request.csr" \
        -subj "/CN=${common_name#DNS:}" 2>/dev/null
    server_extensions "$names" >"$work/extensions.cnf"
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
        echo 1000 >"$work/serial"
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

case "$command" in
    create) create ;;
    trust) trust ;;
    untrust) untrust ;;
    *) usage ;;
esac
