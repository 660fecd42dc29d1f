# Sourced by scripts/release.sh: signing launcher.exe with Authenticode, each failure told in its
# own words before or after osslsigncode runs. The password is only ever read from its file, by
# osslsigncode, and by openssl through a pipe from this script; it is never on a command line
# and never printed, not even in a trace of bash -x (which is off while the script holds it).
# Uses packaging.sh's fail, run_step and work folder.

# signing_failed <cause>: the headline, then what osslsigncode said, and the end of the release.
signing_failed() {
    local line
    sed -n '1,8p' "$packaging_work/sign.log" 2>/dev/null | while IFS= read -r line; do complain "  osslsigncode: $line"; done
    fail "signing failed: $1"
}

# key_failed <cause>: the headline of a failure found in the key file, under openssl's own words.
key_failed() {
    local line
    { grep -v '^ *$' "$packaging_work/openssl.log" 2>/dev/null || true; } | sed -n '1,4p' |
        while IFS= read -r line; do complain "  openssl: $line"; done
    fail "signing failed: $1"
}

# signing_password <password file>: the password as osslsigncode reads it: the whole file, less
# the line ends (CR or LF) at its end. Fails where osslsigncode would take something else than
# openssl, which reads one line: a password of several lines.
signing_password() {
    local content=""
    IFS= read -r -d '' content <"$1" || true
    while [[ $content == *$'\n' || $content == *$'\r' ]]; do
        content=${content%?}
    done
    [[ $content != *[$'\r\n']* ]] ||
        fail "signing failed: the password file $1 (LAUNCHER_SIGN_PASSWORD_FILE) holds more than one line: the password is its first and only line"
    signing_key_password=$content
}

# is_pkcs12 <file>: whether the file is a DER-encoded PFX: a SEQUENCE of version 3 and PKCS#7 data.
is_pkcs12() {
    local structure
    structure=$(openssl asn1parse -inform DER -in "$1" 2>/dev/null | sed -n '2p;4p' | sed 's/.*prim: *//; s/  */ /g')
    [ "$structure" = "$(printf 'INTEGER :03\nOBJECT :pkcs7-data')" ]
}

# check_signing_key <key file> <password file>: that the files are there, the key file is PKCS#12,
# the password opens it, and it holds a private key and a code-signing certificate that is valid
# now. Sets $signer to the certificate's subject, readable (UTF-8, values with a comma quoted).
check_signing_key() {
    local key=$1 password_file=$2
    [ -e "$key" ] || fail "signing failed: the key file $key (LAUNCHER_SIGN_PKCS12) is not there"
    { [ -f "$key" ] && [ -r "$key" ]; } || fail "signing failed: the key file $key (LAUNCHER_SIGN_PKCS12) is no readable file"
    [ -e "$password_file" ] || fail "signing failed: the password file $password_file (LAUNCHER_SIGN_PASSWORD_FILE) is not there"
    [ -f "$password_file" ] || fail "signing failed: the password file $password_file (LAUNCHER_SIGN_PASSWORD_FILE) is no file"
    [ -r "$password_file" ] || fail "signing failed: the password file $password_file (LAUNCHER_SIGN_PASSWORD_FILE) cannot be read"
    if ! is_pkcs12 "$key"; then
        if grep -q -- '-----BEGIN' "$key"; then
            fail "signing failed: the key file $key (LAUNCHER_SIGN_PKCS12) is a PEM file, not PKCS#12: make one with openssl pkcs12 -export -inkey <key> -in <certificate>"
        fi
        fail "signing failed: the key file $key (LAUNCHER_SIGN_PKCS12) is not a PKCS#12 file"
    fi
    # No trace from here on: the password is in a variable and a pipe.
    { local traced=$-; set +x; } 2>/dev/null
    signing_password "$password_file"
    # open_key <openssl pkcs12 options>: the key file, opened with its password; what openssl
    # says goes to openssl.log, for key_failed.
    local legacy=()
    open_key() {
        openssl pkcs12 "${legacy[@]}" -in "$key" -passin stdin "$@" 2>>"$packaging_work/openssl.log" \
            < <(printf '%s\n' "$signing_key_password")
    }
    # Key files made with older tools are encrypted with algorithms that OpenSSL 3 keeps in its
    # legacy provider.
    if ! open_key -noout; then
        legacy=(-legacy)
        open_key -noout || key_failed "the password in $password_file does not open $key"
    fi
    local certificate usage not_before
    open_key -nocerts -nodes | grep -q 'PRIVATE KEY' || key_failed "$key holds no private key"
    certificate=$(open_key -nokeys -clcerts | openssl x509 2>/dev/null) ||
        key_failed "$key holds no certificate of its own"
    unset signing_key_password
    [[ $traced != *x* ]] || set -x
    usage=$(openssl x509 -noout -ext extendedKeyUsage <<<"$certificate" 2>/dev/null | sed 1d | tr -d ' ')
    if [ -n "$usage" ] && ! grep -q 'CodeSigning' <<<"$usage"; then
        fail "signing failed: the certificate in $key is not for code signing (its extended key usage: $usage)"
    fi
    openssl x509 -noout -checkend 0 <<<"$certificate" >/dev/null || fail "signing failed: the certificate in $key has expired"
    not_before=$(openssl x509 -noout -startdate <<<"$certificate")
    not_before=${not_before#notBefore=}
    (($(date -d "$not_before" +%s) <= $(date +%s))) ||
        fail "signing failed: the certificate in $key is not valid yet: it is valid from $not_before"
    signer=$(openssl x509 -noout -subject -nameopt utf8,esc_2253,esc_ctrl,use_quote,sep_comma_plus_space,dn_rev <<<"$certificate")
    signer=${signer#subject=}
}

# sign <exe> <signed exe>: signs with $key and $password_file, the product name and URL as the
# signature's description, and a time stamp from $timestamp_url where it is set. Sets
# $timestamped_at to the time the authority stamped.
sign() {
    local unsigned=$1 signed=$2 status=0
    local command=(osslsigncode sign -pkcs12 "$key" -readpass "$password_file" -h sha256 -n "${release_values[LAUNCHER_PRODUCT_NAME]}")
    if [ -n "${release_values[LAUNCHER_URL]}" ]; then command+=(-i "${release_values[LAUNCHER_URL]}"); fi
    if [ -z "$timestamp_url" ]; then
        run_step "$packaging_work/sign.log" "${command[@]}" -in "$unsigned" -out "$signed" ||
            signing_failed "osslsigncode could not sign launcher.exe with $key"
        return
    fi
    # One request, no retry. osslsigncode sets no time limit of its own: an authority that takes
    # the request and never answers would hold the release for ever.
    run_step "$packaging_work/sign.log" timeout "$timestamp_seconds" "${command[@]}" -ts "$timestamp_url" \
        -in "$unsigned" -out "$signed" || status=$?
    if [ "$status" -eq 124 ]; then
        signing_failed "the time-stamp authority $timestamp_url did not answer within $timestamp_seconds s (LAUNCHER_SIGN_TIMESTAMP_SECONDS)"
    elif [ "$status" -ne 0 ]; then
        # The same signing without the time stamp (which asks no authority) tells whether the
        # authority was the cause.
        if run_step /dev/null "${command[@]}" -in "$unsigned" -out "$packaging_work/unstamped.exe"; then
            signing_failed "the time-stamp authority $timestamp_url could not be reached or gave no time stamp"
        fi
        signing_failed "osslsigncode could not sign launcher.exe with $key"
    fi
    # Read from what osslsigncode shows of the signature, whether or not it can verify the chain
    # here: 2.5 says "The signature is timestamped: <time>", later ones "Timestamp time: <time>".
    timestamped_at=$({ osslsigncode verify -in "$signed" 2>/dev/null || true; } |
        sed -n 's/^.*\(Timestamp time\|The signature is timestamped\): //p' | head -n 1)
    [ -n "$timestamped_at" ] || signing_failed "the time-stamp authority $timestamp_url gave no time stamp"
}
