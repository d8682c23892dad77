#!/usr/bin/env bash
# Signs the shipped programs of a dist folder (every .dll and .exe in it) with Authenticode, SHA-256,
# when a code-signing certificate is named by the environment (tools/build.sh runs it):
#   KELPA_SIGN_PKCS12=FILE (.p12 or .pfx) and KELPA_SIGN_PASSWORD=its password, or
#   KELPA_SIGN_CERT=FILE (the certificate, then any intermediate ones, PEM) and KELPA_SIGN_KEY=FILE (its
#     private key, PEM; KELPA_SIGN_PASSWORD when the key is encrypted);
#   KELPA_SIGN_TIMESTAMP_URL=URL of an RFC 3161 time-stamp server, optional: without it nothing goes
#     over the network (a build machine may be offline), and the signatures hold while the
#     certificate is valid.
# usage: tools/sign.sh given       exits 0 when a certificate is named, 1 when none is
#        tools/sign.sh check       checks that the certificate opens, with its password, is a code-signing
#                                  one and is valid now; prints its subject
#        tools/sign.sh sign DIST   checks, then signs all the programs of DIST or none of them
# A certificate that cannot sign stops it with a message saying why: it does not open, the password is
# wrong, it has expired or is not yet valid, it is not for code signing, the key is not its own.
set -euo pipefail

# The name the signatures give the programs (shown by Windows when it asks to trust them).
readonly signed_name="Kelpa libraries"

fail() {
    echo "sign: $*" >&2
    exit 1
}

given() {
    [ -n "${KELPA_SIGN_PKCS12:-}" ] || [ -n "${KELPA_SIGN_CERT:-}" ] || [ -n "${KELPA_SIGN_KEY:-}" ]
}

private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
# openssl reads the password from the environment, osslsigncode from a file only this user reads:
# never from the command line, which every process may see.
export KELPA_SIGN_PASSWORD=${KELPA_SIGN_PASSWORD:-}
password_file=$private/password
(umask 077 && printf '%s' "$KELPA_SIGN_PASSWORD" >"$password_file")

# readable WHAT FILE VARIABLE
readable() {
    [ -f "$2" ] && [ -r "$2" ] || fail "the $1 $2 ($3) does not exist or cannot be read"
}

# The signing certificate, PEM, into $private/certificate.pem; stops on a file or password that does
# not open.
open_certificate() {
    local errors=$private/errors
    if [ -n "${KELPA_SIGN_PKCS12:-}" ]; then
        [ -z "${KELPA_SIGN_CERT:-}${KELPA_SIGN_KEY:-}" ] ||
            fail "name either KELPA_SIGN_PKCS12 or KELPA_SIGN_CERT and KELPA_SIGN_KEY, not both"
        readable "certificate file" "$KELPA_SIGN_PKCS12" KELPA_SIGN_PKCS12
        if ! openssl pkcs12 -in "$KELPA_SIGN_PKCS12" -passin env:KELPA_SIGN_PASSWORD -nokeys -clcerts \
            -out "$private/certificate.pem" 2>"$errors"; then
            if grep -q "invalid password" "$errors"; then
                fail "wrong password for the certificate file $KELPA_SIGN_PKCS12 (KELPA_SIGN_PASSWORD)"
            fi
            fail "the certificate file $KELPA_SIGN_PKCS12 does not open as PKCS#12 (.p12, .pfx)"
        fi
        # The key too, so that a file holding a certificate alone stops here and not halfway.
        openssl pkcs12 -in "$KELPA_SIGN_PKCS12" -passin env:KELPA_SIGN_PASSWORD -nocerts -nodes 2>/dev/null |
            grep -q "PRIVATE KEY" || fail "the certificate file $KELPA_SIGN_PKCS12 holds no private key"
    else
        [ -n "${KELPA_SIGN_CERT:-}" ] && [ -n "${KELPA_SIGN_KEY:-}" ] ||
            fail "KELPA_SIGN_CERT and KELPA_SIGN_KEY go together: the certificate and its private key"
        readable "certificate file" "$KELPA_SIGN_CERT" KELPA_SIGN_CERT
        readable "private key file" "$KELPA_SIGN_KEY" KELPA_SIGN_KEY
        openssl x509 -in "$KELPA_SIGN_CERT" -out "$private/certificate.pem" 2>/dev/null ||
            fail "the certificate file $KELPA_SIGN_CERT does not open as a PEM certificate"
        if ! openssl pkey -in "$KELPA_SIGN_KEY" -passin env:KELPA_SIGN_PASSWORD -pubout \
            -out "$private/key-public.pem" 2>"$errors"; then
            if grep -q -E "bad decrypt|maybe wrong password|bad password" "$errors"; then
                fail "wrong password for the private key $KELPA_SIGN_KEY (KELPA_SIGN_PASSWORD)"
            fi
            fail "the private key file $KELPA_SIGN_KEY does not open as a PEM private key"
        fi
        openssl x509 -in "$private/certificate.pem" -noout -pubkey >"$private/certificate-public.pem"
        cmp -s "$private/key-public.pem" "$private/certificate-public.pem" ||
            fail "the private key $KELPA_SIGN_KEY is not the key of the certificate $KELPA_SIGN_CERT"
    fi
}

# Stops on a certificate that is not valid now or not meant for code signing; prints its subject.
check_certificate() {
    local certificate=$private/certificate.pem subject not_before not_after usage
    subject=$(openssl x509 -in "$certificate" -noout -subject -nameopt oneline | sed 's/^subject= *//')
    not_before=$(openssl x509 -in "$certificate" -noout -startdate | sed 's/^notBefore=//')
    not_after=$(openssl x509 -in "$certificate" -noout -enddate | sed 's/^notAfter=//')
    openssl x509 -in "$certificate" -noout -checkend 0 >/dev/null ||
        fail "the certificate \"$subject\" expired on $not_after"
    [ "$(date -d "$not_before" +%s)" -le "$(date +%s)" ] ||
        fail "the certificate \"$subject\" is not valid before $not_before"
    usage=$(openssl x509 -in "$certificate" -noout -ext extendedKeyUsage 2>/dev/null | tail -n +2 | tr -d ' ')
    [ -z "$usage" ] || [[ ",$usage," == *",CodeSigning,"* ]] ||
        fail "the certificate \"$subject\" is not for code signing (its extended key usage: $usage)"
    echo "$subject (valid until $not_after)"
}

sign_all() {
    local dist=$1 file signed count=0
    local credentials=()
    if [ -n "${KELPA_SIGN_PKCS12:-}" ]; then
        credentials=(-pkcs12 "$KELPA_SIGN_PKCS12" -readpass "$password_file")
    else
        credentials=(-certs "$KELPA_SIGN_CERT" -key "$KELPA_SIGN_KEY")
        [ -z "$KELPA_SIGN_PASSWORD" ] || credentials+=(-readpass "$password_file")
    fi
    [ -z "${KELPA_SIGN_TIMESTAMP_URL:-}" ] || credentials+=(-ts "$KELPA_SIGN_TIMESTAMP_URL")
    command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (tools/install-deps.sh build)"
    # Each signed copy goes to the private folder first: the programs in DIST are replaced only when
    # every one of them is signed, so a failure leaves none signed.
    mapfile -t programs < <(cd "$dist" && find . -type f \( -name '*.dll' -o -name '*.exe' \) -printf '%P\n' | LC_ALL=C sort)
    [ ${#programs[@]} -gt 0 ] || fail "no program to sign in $dist"
    mkdir -p "$private/signed"
    for file in "${programs[@]}"; do
        signed=$private/signed/$count
        if ! osslsigncode sign "${credentials[@]}" -h sha256 -n "$signed_name" \
            -in "$dist/$file" -out "$signed" >"$private/errors" 2>&1; then
            cat "$private/errors" >&2
            fail "osslsigncode could not sign $file; nothing in $dist is signed"
        fi
        count=$((count + 1))
    done
    count=0
    for file in "${programs[@]}"; do
        cat "$private/signed/$count" >"$dist/$file"
        count=$((count + 1))
    done
    echo "sign: signed ${#programs[@]} programs in $dist"
}

case "${1:-}" in
    given)
        given
        ;;
    check)
        given || fail "no certificate named (KELPA_SIGN_PKCS12, or KELPA_SIGN_CERT and KELPA_SIGN_KEY)"
        open_certificate
        check_certificate
        ;;
    sign)
        dist=${2:?usage: tools/sign.sh sign DIST}
        given || fail "no certificate named (KELPA_SIGN_PKCS12, or KELPA_SIGN_CERT and KELPA_SIGN_KEY)"
        open_certificate
        check_certificate >/dev/null
        sign_all "$dist"
        ;;
    *)
        echo "usage: tools/sign.sh given | check | sign DIST" >&2
        exit 2
        ;;
esac
