# Sourced by scripts/release.sh: signing launcher.exe with Authenticode, each failure told in its
# own words before or after osslsigncode runs. The password is only ever read from its file, by
# openssl and osslsigncode, and never printed. Uses the release script's fail() and $work.

# signing_failed <cause>: the headline, then what osslsigncode said, and the end of the release.
signing_failed() {
    echo "release: signing failed: $1" >&2
    sed -n 's/^/  osslsigncode: /p' "$work/sign.log" 2>/dev/null | head -n 8 >&2
    exit 1
}

# check_signing_key <key file> <password file>: that the files are there, the password opens
# the key file, and it holds a private key and a code-signing certificate that has not expired.
# Sets $signer to the certificate's subject.
check_signing_key() {
    local key=$1 password_file=$2
    [ -e "$key" ] || fail "signing failed: the key file $key (LAUNCHER_SIGN_PKCS12) is not there"
    { [ -f "$key" ] && [ -r "$key" ]; } || fail "signing failed: the key file $key (LAUNCHER_SIGN_PKCS12) is no readable file"
    [ -e "$password_file" ] || fail "signing failed: the password file $password_file (LAUNCHER_SIGN_PASSWORD_FILE) is not there"
    [ -f "$password_file" ] || fail "signing failed: the password file $password_file (LAUNCHER_SIGN_PASSWORD_FILE) is no file"
    [ -r "$password_file" ] || fail "signing failed: the password file $password_file (LAUNCHER_SIGN_PASSWORD_FILE) cannot be read"
    # open_key <openssl pkcs12 options>: the key file, opened quietly with its password.
    local legacy=()
    open_key() { openssl pkcs12 "${legacy[@]}" -in "$key" -passin "file:$password_file" "$@" 2>/dev/null; }
    # Key files made with older tools are encrypted with algorithms that OpenSSL 3 keeps in its
    # legacy provider.
    if ! open_key -noout; then
        legacy=(-legacy)
        open_key -noout || fail "signing failed: the password in $password_file does not open $key"
    fi
    local certificate usage
    certificate=$(open_key -nokeys -clcerts | openssl x509 2>/dev/null) ||
        fail "signing failed: $key holds no certificate of its own"
    open_key -nocerts -nodes | grep -q 'PRIVATE KEY' || fail "signing failed: $key holds no private key"
    usage=$(openssl x509 -noout -ext extendedKeyUsage <<<"$certificate" 2>/dev/null | sed 1d | tr -d ' ')
    if [ -n "$usage" ] && ! grep -q 'CodeSigning' <<<"$usage"; then
        fail "signing failed: the certificate in $key is not for code signing (its extended key usage: $usage)"
    fi
    openssl x509 -noout -checkend 0 <<<"$certificate" >/dev/null || fail "signing failed: the certificate in $key has expired"
    signer=$(openssl x509 -noout -subject -nameopt RFC2253 <<<"$certificate")
    signer=${signer#subject=}
}

# sign <exe> <signed exe>: signs with $key and $password_file, the product name and URL as the
# signature's description, and a time stamp from $timestamp_url where it is set. Sets
# $timestamped_at to the time the authority stamped.
sign() {
    local unsigned=$1 signed=$2 status=0
    local command=(osslsigncode sign -pkcs12 "$key" -readpass "$password_file" -h sha256 -n "$LAUNCHER_PRODUCT_NAME")
    if [ -n "$LAUNCHER_URL" ]; then command+=(-i "$LAUNCHER_URL"); fi
    if [ -z "$timestamp_url" ]; then
        "${command[@]}" -in "$unsigned" -out "$signed" >"$work/sign.log" 2>&1 ||
            signing_failed "osslsigncode could not sign launcher.exe with $key"
        return
    fi
    # One request, no retry. osslsigncode sets no time limit of its own: an authority that takes
    # the request and never answers would hold the release for ever.
    timeout "$timestamp_seconds" "${command[@]}" -ts "$timestamp_url" -in "$unsigned" -out "$signed" \
        >"$work/sign.log" 2>&1 || status=$?
    if [ "$status" -eq 124 ]; then
        signing_failed "the time-stamp authority $timestamp_url did not answer within $timestamp_seconds s (LAUNCHER_SIGN_TIMESTAMP_SECONDS)"
    elif [ "$status" -ne 0 ]; then
        # The same signing without the time stamp tells whether the authority was the cause.
        if "${command[@]}" -in "$unsigned" -out "$work/unstamped.exe" >/dev/null 2>&1; then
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
