# Sourced by scripts/release.sh: signing launcher.exe with Authenticode, with a key file (PKCS#12)
# or a key on a token or HSM (PKCS#11), each failure told in its own words before or after
# osslsigncode runs. The password and the PIN are only ever read from their files, by osslsigncode,
# and by openssl through a pipe from this script; they are never on a command line and never
# printed, not even in a trace of bash -x (which is off while the script holds them). A wrong PIN
# is tried once: a token locks itself after a few. Uses packaging.sh's fail, run_step and work
# folder.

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

# signing_password <file> <what it holds> <setting>: the password or PIN as osslsigncode reads it:
# the whole file, less the line ends (CR or LF) at its end. Fails where osslsigncode would take
# something else than openssl, which reads one line: a password of several lines.
signing_password() {
    local content=""
    IFS= read -r -d '' content <"$1" || true
    while [[ $content == *$'\n' || $content == *$'\r' ]]; do
        content=${content%?}
    done
    [[ $content != *[$'\r\n']* ]] ||
        fail "signing failed: the $2 file $1 ($3) holds more than one line: the $2 is its first and only line"
    signing_key_password=$content
}

# check_secret_file <file> <what it holds> <setting>: that the file of the password or PIN is a
# readable file.
check_secret_file() {
    [ -e "$1" ] || fail "signing failed: the $2 file $1 ($3) is not there"
    [ -f "$1" ] || fail "signing failed: the $2 file $1 ($3) is no file"
    [ -r "$1" ] || fail "signing failed: the $2 file $1 ($3) cannot be read"
}

# check_certificate <certificate (PEM)> <where it is from> [<time> <what that time is>]: that it is
# for code signing and valid now, or at the time given (as date reads it: "when it signed, at
# <time>", say). Sets $signer to its subject, readable (UTF-8, values with a comma quoted).
check_certificate() {
    local certificate=$1 from=$2 at=${3:-now} when=${4:-} usage not_before not_after
    usage=$(openssl x509 -noout -ext extendedKeyUsage <<<"$certificate" 2>/dev/null | sed 1d | tr -d ' ')
    if [ -n "$usage" ] && ! grep -q 'CodeSigning' <<<"$usage"; then
        fail "signing failed: the certificate $from is not for code signing (its extended key usage: $usage)"
    fi
    not_before=$(openssl x509 -noout -startdate <<<"$certificate")
    not_before=${not_before#notBefore=}
    not_after=$(openssl x509 -noout -enddate <<<"$certificate")
    not_after=${not_after#notAfter=}
    local moment expired="has expired" early="is not valid yet"
    moment=$(date -d "$at" +%s)
    if [ -n "$when" ]; then expired="had expired $when" early="was not valid yet $when"; fi
    (($(date -d "$not_after" +%s) > moment)) ||
        fail "signing failed: the certificate $from $expired: it was valid until $not_after"
    (($(date -d "$not_before" +%s) <= moment)) ||
        fail "signing failed: the certificate $from $early: it is valid from $not_before"
    signer=$(subject_of "$certificate")
}

# subject_of <certificate (PEM)>: its subject, readable (UTF-8, values with a comma quoted).
subject_of() {
    openssl x509 -noout -subject -nameopt utf8,esc_2253,esc_ctrl,use_quote,sep_comma_plus_space,dn_rev <<<"$1" |
        sed 's/^subject=//'
}

# which_build <exe> <this build's exe>: what the file is: "this build, unsigned", "this build,
# signed by <subject>", or "another file (SHA-256 <sum>)".
which_build() {
    if cmp -s "$1" "$2"; then
        echo "this build, unsigned"
        return
    fi
    local certificate
    read_signature "$1"
    if ((signatures > 0)) &&
        without_signature "$1" "$packaging_work/signature-removed.exe" &&
        [ -z "$(build_difference "$packaging_work/signature-removed.exe" "$2")" ] &&
        certificate=$(signer_certificate "$1"); then
        echo "this build, signed by $(subject_of "$certificate")"
        return
    fi
    echo "another file (SHA-256 $(sha256sum "$1" | cut -d' ' -f1))"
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
    check_secret_file "$password_file" password LAUNCHER_SIGN_PASSWORD_FILE
    if ! is_pkcs12 "$key"; then
        if grep -q -- '-----BEGIN' "$key"; then
            fail "signing failed: the key file $key (LAUNCHER_SIGN_PKCS12) is a PEM file, not PKCS#12: make one with openssl pkcs12 -export -inkey <key> -in <certificate>"
        fi
        fail "signing failed: the key file $key (LAUNCHER_SIGN_PKCS12) is not a PKCS#12 file"
    fi
    # No trace from here on: the password is in a variable and a pipe.
    { local traced=$-; set +x; } 2>/dev/null
    signing_password "$password_file" password LAUNCHER_SIGN_PASSWORD_FILE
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
    local certificate
    open_key -nocerts -nodes | grep -q 'PRIVATE KEY' || key_failed "$key holds no private key"
    certificate=$(open_key -nokeys -clcerts | openssl x509 2>/dev/null) ||
        key_failed "$key holds no certificate of its own"
    unset signing_key_password
    [[ $traced != *x* ]] || set -x
    check_certificate "$certificate" "in $key"
    signing_credentials=(-pkcs12 "$key" -readpass "$password_file")
    signing_with=$key
}

# uri_attribute <pkcs11: URI> <name>: the value of one attribute of the URI's path, its %XX
# escapes decoded; empty where it has none.
uri_attribute() {
    local path=${1#pkcs11:} part value
    path=${path%%\?*}
    local IFS=';'
    for part in $path; do
        if [ "${part%%=*}" = "$2" ]; then
            value=${part#*=}
            printf '%b' "${value//%/\\x}"
            return
        fi
    done
}

# token_failed <cause>: the headline of a failure found on the token, under what the PKCS#11
# engine said of it.
token_failed() {
    local line
    { grep -v -e '^ *$' -e '^Engine "pkcs11" set' -e '^PKCS#11: Initializing' -e '^- \[' -e '^Found [0-9]* slot' -e '^Looking in slots' \
        "$packaging_work/token.log" 2>/dev/null || true; } | sed -n '1,4p' |
        while IFS= read -r line; do complain "  pkcs11: $line"; done
    fail "signing failed: $1"
}

# check_token <module> <key URI> <certificates file, or empty> <PIN file>: that the module loads,
# a token and a private key match the URI, the PIN opens the token (one login: a wrong PIN is
# not tried again), and the certificate (the file's first, or the token's of the key's id, or
# its label where the URI names no id) is for code signing, valid now and of that key. Sets
# $signer as check_certificate does.
check_token() {
    local module=$1 uri=$2 certificates=$3 pin_file=$4
    [ -e "$module" ] || fail "signing failed: the PKCS#11 module $module (LAUNCHER_SIGN_PKCS11_MODULE) is not there"
    { [ -f "$module" ] && [ -r "$module" ]; } ||
        fail "signing failed: the PKCS#11 module $module (LAUNCHER_SIGN_PKCS11_MODULE) is no readable file"
    [[ $uri == pkcs11:* ]] ||
        fail "signing failed: LAUNCHER_SIGN_KEY must be a PKCS#11 URI of the private key (pkcs11:token=...;object=...), not \"$uri\""
    [[ $uri != *pin-value* && $uri != *pin-source* ]] ||
        fail "signing failed: LAUNCHER_SIGN_KEY carries a PIN (pin-value or pin-source), and a URI ends up on command lines and in logs: put the PIN in the file LAUNCHER_SIGN_PIN_FILE names, and leave it out of the URI"
    check_secret_file "$pin_file" PIN LAUNCHER_SIGN_PIN_FILE
    if [ -n "$certificates" ]; then
        { [ -f "$certificates" ] && [ -r "$certificates" ]; } ||
            fail "signing failed: the certificates file $certificates (LAUNCHER_SIGN_CERTS) is not there or cannot be read"
    fi
    # The PKCS#11 engine, told the module by a configuration of this run's own, which takes in
    # the packager's (OPENSSL_CONF) where there is one.
    local engines configuration="$packaging_work/pkcs11-engine.cnf"
    # quoted <text>: a value of an OpenSSL configuration, whatever it holds.
    quoted() {
        local text=${1//\\/\\\\}
        text=${text//\"/\\\"}
        printf '"%s"' "${text//\$/\\\$}"
    }
    engines=$(openssl version -e | sed -n 's/^ENGINESDIR: "\(.*\)"$/\1/p')
    [ -f "$engines/pkcs11.so" ] || fail "signing failed: OpenSSL has no PKCS#11 engine in $engines (Debian's libengine-pkcs11-openssl)"
    {
        if [ -n "${OPENSSL_CONF:-}" ]; then printf '.include %s\n' "$(quoted "$OPENSSL_CONF")"; fi
        printf 'openssl_conf = launcher_release_init\n[launcher_release_init]\nengines = launcher_release_engines\n'
        printf '[launcher_release_engines]\npkcs11 = launcher_release_pkcs11\n[launcher_release_pkcs11]\n'
        printf 'engine_id = pkcs11\ndynamic_path = %s\nMODULE_PATH = %s\nVERBOSE = EMPTY\ninit = 0\n' \
            "$(quoted "$engines/pkcs11.so")" "$(quoted "$module")"
    } >"$configuration"

    # The one login: the private key, as the engine finds it, gives its public key.
    { local traced=$-; set +x; } 2>/dev/null
    signing_password "$pin_file" PIN LAUNCHER_SIGN_PIN_FILE
    local public_key=""
    public_key=$(OPENSSL_CONF=$configuration openssl pkey -engine pkcs11 -inform engine -in "$uri" -passin stdin \
        -pubout 2>>"$packaging_work/token.log" < <(printf '%s\n' "$signing_key_password")) || true
    unset signing_key_password
    [[ $traced != *x* ]] || set -x
    if [[ $public_key != *"BEGIN PUBLIC KEY"* ]]; then
        local log="$packaging_work/token.log" tokens
        if grep -q 'Unable to load module' "$log"; then
            token_failed "the PKCS#11 module $module (LAUNCHER_SIGN_PKCS11_MODULE) cannot be loaded as a PKCS#11 module"
        elif grep -q 'No matching initialized token' "$log"; then
            tokens=$(grep -v 'uninitialized' "$log" | sed -n 's/^- \[[0-9]*\] .*(\(.*\))$/\1/p' | sort -u |
                awk '{ printf "%s\"%s\"", (NR > 1 ? ", " : ""), $0 }')
            fail "signing failed: no token of $module matches LAUNCHER_SIGN_KEY ($uri); the tokens there: ${tokens:-none}"
        elif grep -q 'Login failed' "$log"; then
            fail "signing failed: the PIN in $pin_file (LAUNCHER_SIGN_PIN_FILE) does not open the token of $uri; it was tried once, and is not tried again: a token locks itself after a few wrong PINs"
        elif grep -q 'private key was not found' "$log"; then
            fail "signing failed: no private key on the token matches LAUNCHER_SIGN_KEY ($uri)"
        fi
        token_failed "the private key $uri (LAUNCHER_SIGN_KEY) cannot be read from $module"
    fi

    local certificate from
    if [ -n "$certificates" ]; then
        from="in $certificates (LAUNCHER_SIGN_CERTS)"
        certificate=$(openssl x509 -in "$certificates" 2>/dev/null) ||
            fail "signing failed: the certificates file $certificates (LAUNCHER_SIGN_CERTS) holds no PEM certificate"
        signing_certificates=$certificates
    else
        local token id label selector=()
        token=$(uri_attribute "$uri" token)
        id=$(uri_attribute "$uri" id | od -An -tx1 -v | tr -d ' \n')
        label=$(uri_attribute "$uri" object)
        if [ -n "$id" ]; then selector=(--id "$id"); else selector=(--label "$label"); fi
        from="on the token (${selector[0]#--} ${selector[1]})"
        if [ -n "$token" ]; then selector+=(--token-label "$token"); fi
        run_step "$packaging_work/token.log" pkcs11-tool --module "$module" "${selector[@]}" --read-object --type cert \
            --output-file "$packaging_work/token-certificate.der" || true
        if ! certificate=$(openssl x509 -inform DER -in "$packaging_work/token-certificate.der" 2>/dev/null); then
            fail "signing failed: the token holds no certificate of the key's ${selector[0]#--} (${selector[1]}): name the certificate and its chain in a PEM file with LAUNCHER_SIGN_CERTS"
        fi
        signing_certificates="$packaging_work/token-certificate.pem"
        printf '%s\n' "$certificate" >"$signing_certificates"
    fi
    [ "$(openssl x509 -noout -pubkey <<<"$certificate")" = "$public_key" ] ||
        fail "signing failed: the certificate $from is not the private key's: its public key is another"
    check_certificate "$certificate" "$from"
    signing_credentials=(-pkcs11module "$module" -key "$uri" -certs "$signing_certificates" -readpass "$pin_file")
    signing_with=$uri
}

# sign <exe> <signed exe>: signs with the key check_signing_key or check_token checked, the product
# name and URL as the signature's description, and a time stamp from $timestamp_url where it is
# set. Sets $timestamped_at to the time the authority stamped.
sign() {
    local unsigned=$1 signed=$2 status=0
    local command=(osslsigncode sign "${signing_credentials[@]}" -h sha256 -n "${release_values[LAUNCHER_PRODUCT_NAME]}")
    if [ -n "${release_values[LAUNCHER_URL]}" ]; then command+=(-i "${release_values[LAUNCHER_URL]}"); fi
    if [ -z "$timestamp_url" ]; then
        run_step "$packaging_work/sign.log" "${command[@]}" -in "$unsigned" -out "$signed" ||
            signing_failed "osslsigncode could not sign launcher.exe with $signing_with"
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
        signing_failed "osslsigncode could not sign launcher.exe with $signing_with"
    fi
    read_signature "$signed"
    [ -n "$timestamped_at" ] || signing_failed "the time-stamp authority $timestamp_url gave no time stamp"
}

# read_signature <signed exe>: what osslsigncode reads of the file's signatures, whether or not it
# can verify their chain here, into signature.log (verified against $signing_ca_file where that
# is set, else the system's certificates). Sets $signatures to how many it holds,
# $signature_digest_holds, $signer_serial, and $timestamped_at (empty without a time stamp).
read_signature() {
    local log="$packaging_work/signature.log" verify=(osslsigncode verify -in "$1")
    if [ -n "${signing_ca_file:-}" ]; then verify+=(-CAfile "$signing_ca_file"); fi
    : >"$log"
    run_step "$log" "${verify[@]}" || true
    signatures=$(grep -c '^Signature Index: ' "$log" || true)
    local current calculated
    current=$(sed -n 's/^Current message digest *: *\([0-9A-Fa-f]*\).*/\1/p' "$log" | head -n 1)
    calculated=$(sed -n 's/^Calculated message digest *: *\([0-9A-Fa-f]*\).*/\1/p' "$log" | head -n 1)
    signature_digest_holds=false
    if [ -n "$current" ] && [ "$current" = "$calculated" ]; then signature_digest_holds=true; fi
    signer_serial=$(sed -n 's/^[[:space:]]*Serial : //p' "$log" | head -n 1)
    # osslsigncode 2.5 says "The signature is timestamped: <time>", later ones "Timestamp time: <time>".
    timestamped_at=$(sed -n 's/^.*\(Timestamp time\|The signature is timestamped\): //p' "$log" | head -n 1)
}

# signature_of <exe>: what README.txt says of its signature, read from the file itself: "signed by
# <subject>, time-stamped at <time>" (or ", not time-stamped"), or "not signed".
signature_of() {
    local certificate
    read_signature "$1"
    if ((signatures == 0)); then
        echo "not signed"
        return
    fi
    certificate=$(signer_certificate "$1") || fail "the signature of $1 holds no certificate of its signer"
    printf 'signed by %s, %s\n' "$(subject_of "$certificate")" \
        "$([ -n "$timestamped_at" ] && echo "time-stamped at $timestamped_at" || echo "not time-stamped")"
}

# signer_certificate <signed exe>: the certificate of the signature's signer (PEM), found among the
# signature's certificates by the serial that read_signature read.
signer_certificate() {
    local bundle="$packaging_work/signature-certificates.pem" certificate="" line
    # osslsigncode writes no file that is there already.
    rm -f "$packaging_work/signature.der"
    osslsigncode extract-signature -in "$1" -out "$packaging_work/signature.der" >/dev/null 2>&1 || return 1
    openssl pkcs7 -inform DER -in "$packaging_work/signature.der" -print_certs -out "$bundle" 2>/dev/null || return 1
    while IFS= read -r line; do
        certificate+=$line$'\n'
        if [ "$line" = "-----END CERTIFICATE-----" ]; then
            # Told apart by their serials, which the tools write with and without leading zeros.
            if [ "$(openssl x509 -noout -serial <<<"$certificate" | sed 's/^serial=0*//')" = "$(sed 's/^0*//' <<<"$signer_serial")" ]; then
                printf '%s' "$certificate"
                return 0
            fi
            certificate=""
        fi
    done <"$bundle"
    return 1
}

# without_signature <signed exe> <copy>: the file with its signature removed, as the copy.
without_signature() {
    rm -f "$2"  # osslsigncode writes no file that is there already
    run_step "$packaging_work/remove-signature.log" osslsigncode remove-signature -in "$1" -out "$2"
}

# build_difference <exe> <this build's exe>: nothing where the two are the same bytes but for the
# PE checksum (which signtool may set, and which Authenticode's digest leaves out), else how they
# differ: both sizes and the first offset that differs.
build_difference() {
    # The PE checksum: 4 bytes, 88 after the PE header's start, whose offset is at 0x3C.
    local header size built_size first
    header=$(od -An -tu4 -j 60 -N 4 "$2" | tr -d ' ')
    size=$(stat -c %s "$1")
    built_size=$(stat -c %s "$2")
    # The first offset that differs, the checksum left out (cmp -l counts from 1).
    first=$(cmp -l "$1" "$2" 2>/dev/null |
        awk -v checksum="$((header + 88))" '$1 - 1 < checksum || $1 - 1 > checksum + 3 { print $1 - 1; exit }')
    if [ -z "$first" ] && [ "$size" != "$built_size" ]; then
        first=$((size < built_size ? size : built_size))
    fi
    [ -z "$first" ] || printf 'without its signature it is %s bytes, this build %s, and they first differ at offset %s\n' \
        "$size" "$built_size" "$first"
}

# check_signed_elsewhere <signed exe> <this build's exe>: that the file is this build, signed (with
# its signature removed, the same bytes); that it holds one signature whose digest holds, by a
# certificate for code signing that was valid when it signed (at its time stamp, or now without
# one). Sets $signer, $timestamped_at and $chain (what the chain's verification gave, as it is).
# The same bytes but for the checksum: see build_difference.
check_signed_elsewhere() {
    local signed=$1 built=$2 stripped="$packaging_work/signature-removed.exe"
    { [ -f "$signed" ] && [ -r "$signed" ]; } ||
        fail "the signed file $signed (LAUNCHER_SIGNED_EXE) is not there or cannot be read"
    read_signature "$signed"
    ((signatures > 0)) || fail "the file $signed (LAUNCHER_SIGNED_EXE) is not signed: it holds no Authenticode signature"
    ((signatures == 1)) ||
        fail "the file $signed (LAUNCHER_SIGNED_EXE) holds $signatures signatures, not one: sign this build once"
    $signature_digest_holds ||
        fail "the signature of $signed (LAUNCHER_SIGNED_EXE) does not hold: the file was changed after it was signed"
    without_signature "$signed" "$stripped" ||
        fail "the signature of $signed (LAUNCHER_SIGNED_EXE) cannot be removed to compare the file with this build"
    local difference
    difference=$(build_difference "$stripped" "$built")
    [ -z "$difference" ] ||
        fail "the file $signed (LAUNCHER_SIGNED_EXE) is not this checkout's build: $difference; the level and URL arguments must be the ones it was built with"
    local certificate from="that signed $signed (LAUNCHER_SIGNED_EXE)"
    certificate=$(signer_certificate "$signed") ||
        fail "the signature of $signed (LAUNCHER_SIGNED_EXE) holds no certificate of its signer"
    if [ -n "$timestamped_at" ]; then
        check_certificate "$certificate" "$from" "$timestamped_at" "when it was time-stamped, at $timestamped_at"
    else
        check_certificate "$certificate" "$from"
    fi
    local log="$packaging_work/signature.log" root against="the system's CA certificates"
    if [ -n "${signing_ca_file:-}" ]; then against="$signing_ca_file (LAUNCHER_SIGN_CA_FILE)"; fi
    if grep -q '^Signature verification: ok' "$log"; then
        # The chain as osslsigncode lists it, from the root down.
        root=$(sed -n '/^Signing certificate chain verified using:/,$ s/^[[:space:]]*Subject: //p' "$log" | head -n 1)
        chain="its chain verified up to $root, against $against"
    else
        chain="its chain not verified here: $(sed -n 's/^[[:space:]]*Error: //p' "$log" | head -n 1)"
    fi
}
