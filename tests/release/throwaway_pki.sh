# Sourced by release_test.sh: throw-away code-signing certificates and a throw-away time-stamp
# authority on 127.0.0.1, made with openssl in folders of the test's own. Uses the test's fail.

# pki_begin <packager folder> <scratch folder> <password>: where the packager's files (key files,
# password file, roots) and the private keys go.
pki_begin() {
    pki_packager=$1
    pki_scratch=$2
    printf '%s\n' "$3" >"$pki_packager/password"
    mkdir -p "$pki_scratch/ca"
    : >"$pki_scratch/ca/index.txt"
    echo 01 >"$pki_scratch/ca/serial"
    cat >"$pki_scratch/ca.cnf" <<EOF
[ ca ]
default_ca = throwaway
[ throwaway ]
database = $pki_scratch/ca/index.txt
serial = $pki_scratch/ca/serial
new_certs_dir = $pki_scratch/ca
default_md = sha256
policy = anything
email_in_dn = no
unique_subject = no
[ anything ]
commonName = optional
organizationName = optional
[ signing ]
extendedKeyUsage = codeSigning
keyUsage = digitalSignature
EOF
}

# pkcs12 <name>: packs <name>.key and <name>.pem into the packager's <name>.p12 with the password.
pkcs12() {
    openssl pkcs12 -export -inkey "$pki_scratch/$1.key" -in "$pki_packager/$1.pem" -out "$pki_packager/$1.p12" \
        -passout "file:$pki_packager/password"
}

# certificate <name> <subject> <extended key usage> [<key kind>]: a self-signed one of an RSA key
# (or of that kind, as openssl req -newkey names it), valid from now for two days, in the
# packager's <name>.p12 (and its certificate in <name>.pem).
certificate() {
    openssl req -x509 -newkey "${4:-rsa:2048}" -nodes -days 2 -utf8 -subj "$2" -addext "extendedKeyUsage=$3" \
        -addext keyUsage=digitalSignature -keyout "$pki_scratch/$1.key" -out "$pki_packager/$1.pem" 2>/dev/null
    pkcs12 "$1"
}

# dated_certificate <name> <subject> <from> <until>: a self-signed code-signing one valid between
# two times (YYYYMMDDHHMMSSZ), in the packager's <name>.p12.
dated_certificate() {
    openssl req -new -newkey rsa:2048 -nodes -subj "$2" -keyout "$pki_scratch/$1.key" -out "$pki_scratch/$1.csr" 2>/dev/null
    openssl ca -batch -config "$pki_scratch/ca.cnf" -selfsign -keyfile "$pki_scratch/$1.key" -in "$pki_scratch/$1.csr" \
        -startdate "$3" -enddate "$4" -extensions signing -out "$pki_packager/$1.pem" 2>/dev/null ||
        fail "openssl ca could not make the certificate $1"
    pkcs12 "$1"
}

# certificate_only <name> <from>: a PKCS#12 file of <from>'s certificate alone, without its key.
certificate_only() {
    openssl pkcs12 -export -nokeys -in "$pki_packager/$2.pem" -out "$pki_packager/$1.p12" -passout "file:$pki_packager/password"
}

# authority_begin: a time-stamp authority of its own: a root (the packager's timestamp-root.pem),
# and a time-stamping certificate it issued.
authority_begin() {
    local authority="$pki_scratch/authority"
    mkdir "$authority"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Throw-away time-stamp root" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$authority/root.key" -out "$pki_packager/timestamp-root.pem" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=Throw-away time-stamp authority" \
        -keyout "$authority/tsa.key" -out "$authority/tsa.csr" 2>/dev/null
    printf 'extendedKeyUsage=critical,timeStamping\nkeyUsage=critical,digitalSignature\n' >"$authority/tsa.ext"
    openssl x509 -req -in "$authority/tsa.csr" -CA "$pki_packager/timestamp-root.pem" -CAkey "$authority/root.key" \
        -CAcreateserial -days 2 -extfile "$authority/tsa.ext" -out "$authority/tsa.pem" 2>/dev/null
    echo 01 >"$authority/serial"
    cat >"$authority/tsa.cnf" <<EOF
[ tsa ]
default_tsa = authority
[ authority ]
serial = $authority/serial
signer_cert = $authority/tsa.pem
certs = $pki_packager/timestamp-root.pem
signer_key = $authority/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha1
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
}

authority_pids=()

# start_authority <variable> [--never-answer | --refuse]: starts one on a port of its own and sets
# <variable> to its URL; what it tells of its requests goes to $pki_scratch/<variable>.log.
start_authority() {
    local variable=$1 port_file
    shift
    port_file=$(mktemp -p "$pki_scratch")
    TMPDIR=$pki_scratch node tests/release/timestamp_authority.mjs "$pki_scratch/authority/tsa.cnf" "$@" >"$port_file" \
        2>"$pki_scratch/$variable.log" &
    authority_pids+=($!)
    for _ in $(seq 50); do
        [ -s "$port_file" ] && break
        sleep 0.1
    done
    [ -s "$port_file" ] || fail "the time-stamp authority did not start: $(cat "$pki_scratch/$variable.log")"
    printf -v "$variable" 'http://127.0.0.1:%s' "$(cat "$port_file")"
}

# authority_requests <variable>: how many requests the authority of that URL variable has taken.
authority_requests() {
    grep -c '^request ' "$pki_scratch/$1.log" || true
}

stop_authorities() {
    ((${#authority_pids[@]} == 0)) || kill "${authority_pids[@]}" 2>/dev/null || true
}

# signing_root_begin: a throw-away root of code-signing certificates, the packager's
# signing-root.pem, for certificates of keys that the test does not hold (those on a token).
signing_root_begin() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Throw-away code-signing root" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$pki_scratch/signing-root.key" -out "$pki_packager/signing-root.pem" 2>/dev/null
}

# issued_certificate <name> <certificate request (PEM)> <extended key usage> <from> <until>: the
# request's key and subject certified by the signing root, valid between two times
# (YYYYMMDDHHMMSSZ), as the packager's <name>.pem (with the root after it, a chain) and <name>.der.
issued_certificate() {
    printf '[ issued ]\nextendedKeyUsage = %s\nkeyUsage = digitalSignature\n' "$3" >"$pki_scratch/$1.ext"
    openssl ca -batch -config "$pki_scratch/ca.cnf" -cert "$pki_packager/signing-root.pem" \
        -keyfile "$pki_scratch/signing-root.key" -in "$2" -startdate "$4" -enddate "$5" \
        -extfile "$pki_scratch/$1.ext" -extensions issued -notext -out "$pki_scratch/$1-alone.pem" 2>/dev/null ||
        fail "openssl ca could not issue the certificate $1"
    cat "$pki_scratch/$1-alone.pem" "$pki_packager/signing-root.pem" >"$pki_packager/$1.pem"
    openssl x509 -in "$pki_scratch/$1-alone.pem" -outform DER -out "$pki_packager/$1.der"
}
