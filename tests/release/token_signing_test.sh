#!/bin/bash
# Signing as code-signing certificates are sold today. A release signed with a key on a token:
# SoftHSM2, a real PKCS#11 module, its token in this test's own folder, the key made on it and
# not extractable, its certificate from the tests' throw-away root. It must verify and be the
# unsigned build but for its signature; every bad token setting must fail in its own words with
# no zip, a wrong PIN tried exactly once (C_Login, seen through OpenSC's pkcs11-spy in front of
# the module). And a file signed elsewhere (by osslsigncode, standing in for signtool) must be
# packed once proven to be this build with one good signature, and refused otherwise.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/release/throwaway_pki.sh
source tests/release/release_cases.sh
begin_test

packager="$work/packager"
mkdir "$packager"
pki_begin "$packager" "$work/pki" "throw-away $RANDOM$RANDOM"
signing_root_begin
authority_begin
start_authority timestamp_url

# The token: SoftHSM2's tokens in a folder of the test's own, a second token beside it.
module=/usr/lib/softhsm/libsofthsm2.so
spy=$(dpkg -L opensc-pkcs11 opensc 2>/dev/null | grep '/pkcs11-spy\.so$' | head -n 1)
{ [ -f "$module" ] && [ -n "$spy" ]; } || fail "SoftHSM2 ($module) or OpenSC's pkcs11-spy.so is not installed"
export SOFTHSM2_CONF="$work/softhsm2.conf"
mkdir "$work/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" >"$SOFTHSM2_CONF"
pin="$RANDOM$RANDOM$RANDOM"
printf '%s\n' "$pin" >"$packager/pin"
printf '%s\n' "0$pin" >"$packager/wrong-pin"
softhsm2-util --init-token --free --label "release token" --pin "$pin" --so-pin "9$pin" >/dev/null
softhsm2-util --init-token --free --label "second token" --pin "$pin" --so-pin "9$pin" >/dev/null
on_token() { pkcs11-tool --module "$module" --token-label "release token" --login --pin "$pin" "$@" >/dev/null 2>&1; }
on_token --keypairgen --key-type rsa:2048 --id 01 --label signer || fail "pkcs11-tool could not make a key on the token"
on_token --keypairgen --key-type rsa:2048 --id 02 --label other || fail "pkcs11-tool could not make a second key"
pkcs11-tool --module "$module" --token-label "release token" --login --pin "$pin" --list-objects --type privkey 2>/dev/null |
    grep -q 'never extractable' || fail "the key on the token is extractable"
# The engine as the release configures it, for certificate requests signed by the token's key.
printf 'openssl_conf = init\n[init]\nengines = engines\n[engines]\npkcs11 = pkcs11\n[pkcs11]\nengine_id = pkcs11\nMODULE_PATH = %s\ninit = 0\n' \
    "$module" >"$work/engine.cnf"
request() {  # request <name> <key label> <subject>: a certificate request signed on the token
    OPENSSL_CONF="$work/engine.cnf" openssl req -new -engine pkcs11 -keyform engine \
        -key "pkcs11:token=release%20token;object=$2;type=private" -passin "file:$packager/pin" -subj "$3" \
        -out "$work/pki/$1.csr" >/dev/null 2>&1 || fail "openssl could not make a certificate request with the key $2"
}
request signer signer "/CN=Throw-away token signer"
request other other "/CN=Throw-away other key"
now=$(date -u +%s)
stamp() { date -u -d "@$1" +%Y%m%d%H%M%SZ; }
issued_certificate token-signer "$work/pki/signer.csr" codeSigning "$(stamp $((now - 3600)))" "$(stamp $((now + 86400)))"
issued_certificate other-key "$work/pki/other.csr" codeSigning "$(stamp $((now - 3600)))" "$(stamp $((now + 86400)))"
issued_certificate web-server "$work/pki/signer.csr" serverAuth "$(stamp $((now - 3600)))" "$(stamp $((now + 86400)))"
issued_certificate expired "$work/pki/signer.csr" codeSigning "$(stamp $((now - 7200)))" "$(stamp $((now - 3600)))"
issued_certificate future "$work/pki/signer.csr" codeSigning "$(stamp $((now + 86400)))" "$(stamp $((now + 172800)))"
on_token --write-object "$packager/token-signer.der" --type cert --id 01 --label signer ||
    fail "pkcs11-tool could not put the certificate on the token"
# Another key's certificate of the same label: the key's own is found by its id, not its label.
on_token --write-object "$packager/other-key.der" --type cert --id 02 --label signer ||
    fail "pkcs11-tool could not put the second certificate on the token"
key_uri='pkcs11:token=release%20token;object=signer;type=private'

# token_release <case> <dist> [VARIABLE=value...] [-- cmake arguments...]: a release signed with the
# token's key, from the packager's folder; its output goes to <dist>.log.
token_release() {
    local case=$1 dist=$2
    shift 2
    split_settings "$@"
    (cd "$packager" && in_time "$case" env LAUNCHER_DIST_DIR="$dist" LAUNCHER_SIGN_PKCS11_MODULE="$module" \
        LAUNCHER_SIGN_KEY="$key_uri" LAUNCHER_SIGN_PIN_FILE=pin "${case_settings[@]}" \
        "$checkout/scripts/release.sh" "${case_arguments[@]}" >"$dist.log" 2>&1)
}

echo "signed with a key on a token, time-stamped"
LAUNCHER_DIST_DIR="$work/unsigned" scripts/release.sh >"$work/unsigned.log" 2>&1 || { cat "$work/unsigned.log"; fail "the unsigned release failed"; }
unsigned=$(unpack_zip "$work/unsigned/$name.zip" "$work/unsigned-unpacked")
started=$SECONDS
# The PIN is given to no tool, on its command line or in its environment: stand-ins for
# osslsigncode and openssl record what each run of them was given.
mkdir "$work/stand-ins" "$work/records"
for tool in osslsigncode openssl; do ln -s "$checkout/tests/release/recording_stand_in.sh" "$work/stand-ins/$tool"; done
token_release "signed on the token" "$work/token" LAUNCHER_SIGN_TIMESTAMP_URL="$timestamp_url" PATH="$work/stand-ins:$PATH" \
    STAND_IN_REAL_PATH="$PATH" STAND_IN_RECORDS="$work/records" || { cat "$work/token.log"; fail "the release signed on the token failed"; }
seconds=$((SECONDS - started))
ls "$work/records"/osslsigncode.*.arguments >/dev/null 2>&1 || fail "the stand-in of osslsigncode saw no run of it"
! grep -lrF "$pin" "$work/records" || fail "a tool was given the PIN, on its command line or in its environment"
! grep -qF "$pin" "$work/token.log" || fail "the PIN shows in the release's output"
grep -q "launcher.exe is signed by CN=Throw-away token signer, time-stamped by $timestamp_url at " "$work/token.log" ||
    fail "the release does not say who signed: $(tail -n 3 "$work/token.log")"
signed=$(unpack_zip "$work/token/$name.zip" "$work/token-unpacked")
documents_hold "the token's release" "$signed"
osslsigncode verify -CAfile "$packager/signing-root.pem" -TSA-CAfile "$packager/timestamp-root.pem" \
    -in "$signed/launcher.exe" >"$work/verify.log" 2>&1 || true
grep -q "^Signature verification: ok" "$work/verify.log" || fail "the token's signature does not verify: $(cat "$work/verify.log")"
grep -q "^Timestamp Server Signature verification: ok" "$work/verify.log" || fail "the time stamp does not verify"
osslsigncode remove-signature -in "$signed/launcher.exe" -out "$work/token-removed.exe" >/dev/null
cmp -s "$work/token-removed.exe" "$unsigned/launcher.exe" || fail "without its signature the token-signed exe is not the unsigned build"
grep -q "is signed by CN=Throw-away token signer" <<<"$(unzip -p "$work/token/$name.zip" "$name/README.txt")" ||
    fail "README.txt does not name the token's signer"
echo "  signed on the token in $seconds s (the token's own certificate), verified, the unsigned build but for its signature"
# The token's certificate alone reaches no root, and the throw-away authority's root is none the system has.
grep -q "^release: warning: the signing certificate's chain does not reach a root of the system's CA certificates" "$work/token.log" ||
    fail "the token's certificate alone signs without a word that its chain reaches no root: $(cat "$work/token.log")"
grep -q "^release: warning: the RFC 3161 time stamp of launcher.exe is by an authority whose chain reaches no root of the system's CA certificates" "$work/token.log" ||
    fail "a time stamp of an authority the system does not know is taken without a word: $(cat "$work/token.log")"
echo "  warned: the chain reaches no root the system has, nor does the time-stamp authority's"
# The chain's root given as the system's roots (OpenSSL's SSL_CERT_FILE, which the signing steps keep).
token_release "with a chain file" "$work/chain" LAUNCHER_SIGN_CERTS=token-signer.pem SSL_CERT_FILE="$packager/signing-root.pem" ||
    { cat "$work/chain.log"; fail "the release with LAUNCHER_SIGN_CERTS failed"; }
osslsigncode verify -CAfile "$packager/signing-root.pem" -in "$(unpack_zip "$work/chain/$name.zip" "$work/chain-unpacked")/launcher.exe" 2>&1 |
    grep -q "^Signature verification: ok" || fail "the signature with LAUNCHER_SIGN_CERTS does not verify"
! grep -q "chain does not reach a root" "$work/chain.log" || fail "a chain that reaches the root is said not to: $(cat "$work/chain.log")"
grep -q "^release: warning: launcher.exe is not time-stamped (LAUNCHER_SIGN_TIMESTAMP_URL is not set)" "$work/chain.log" ||
    fail "signed on the token without a time stamp, and no warning: $(cat "$work/chain.log")"
echo "  with the certificate and chain from LAUNCHER_SIGN_CERTS: verified, no word of the chain, a warning without a time stamp"

# The root first in the certificates file: the key's own certificate is found by its public key.
cat "$packager/signing-root.pem" "$work/pki/token-signer-alone.pem" >"$packager/root-first.pem"
token_release "root first" "$work/root-first" LAUNCHER_SIGN_CERTS=root-first.pem SSL_CERT_FILE="$packager/signing-root.pem" ||
    { cat "$work/root-first.log"; fail "the release with the root first in LAUNCHER_SIGN_CERTS failed"; }
grep -q "launcher.exe is signed by CN=Throw-away token signer, not time-stamped (valid now .*; its chain verified up to /CN=Throw-away code-signing root" \
    "$work/root-first.log" || fail "the root first in LAUNCHER_SIGN_CERTS: $(tail -n 2 "$work/root-first.log")"
echo "  the root first in LAUNCHER_SIGN_CERTS: signed by the key's own certificate, its chain verified"
start_authority other_digest_url --other-digest
token_release "stamped over another digest" "$work/other-digest" LAUNCHER_SIGN_TIMESTAMP_URL="$other_digest_url" ||
    { cat "$work/other-digest.log"; fail "a stamp that does not hold failed the token's release"; }
grep -q "^release: warning: the time stamp that $other_digest_url gave does not hold" "$work/other-digest.log" &&
    grep -q "is signed by CN=Throw-away token signer, not time-stamped\.$" <<<"$(readme_of "$work/other-digest/$name.zip")" ||
    fail "a stamp over another digest on the token's signature: $(cat "$work/other-digest.log")"
echo "  a stamp over another digest: dropped, with a warning; README.txt says not time-stamped"

# A PIN's bytes go to the token as they stand, as pkcs11-tool and osslsigncode hand them over,
# whatever the locale: here an "é" as the one byte ISO-8859-1 makes of it, under a UTF-8 locale.
latin_pin=$(printf 'p\351%s' "$pin")
printf '%s\n' "$latin_pin" >"$packager/latin-pin"
on_token --change-pin --new-pin "$latin_pin" || fail "pkcs11-tool could not give the token a PIN of ISO-8859-1 text"
status=0
LC_ALL=C.UTF-8 token_release "a PIN of ISO-8859-1 text" "$work/latin-pin" LAUNCHER_SIGN_PIN_FILE=latin-pin || status=$?
pkcs11-tool --module "$module" --token-label "release token" --login --pin "$latin_pin" --change-pin --new-pin "$pin" \
    >/dev/null 2>&1 || fail "pkcs11-tool could not give the token its PIN again"
[ "$status" -eq 0 ] && grep -q "launcher.exe is signed by CN=Throw-away token signer" "$work/latin-pin.log" ||
    fail "signed with a PIN of ISO-8859-1 text: status $status, $(tail -n 3 "$work/latin-pin.log")"
echo "  a PIN of ISO-8859-1 text under a UTF-8 locale: its bytes open the token, signed"

# refused <case> <what the output must say> <release function> [VARIABLE=value...]: that release
# (token_release, elsewhere_release) must fail with that, without the PIN in its output, and
# leave no zip where one of its name was before.
refused() {
    local case=$1 cause=$2 how=$3 dist="$work/bad-$1"
    shift 3
    mkdir -p "$dist"
    echo "an earlier release" >"$dist/$name.zip"
    local status=0
    "$how" "$case" "$dist" "$@" || status=$?
    failed_as_promised "$case" "$status" "$dist" removed -E "$cause"
    # A file signed elsewhere is refused as any signing fails; settings as settings are ("release: LAUNCHER_…").
    [ "$how" != elsewhere_release ] || [[ $cause == LAUNCHER_* ]] || grep -qE -- "^release: signing failed: .*$cause" "$dist.log" ||
        fail "$case: the refusal is not said as a failure of signing: $(grep -m1 -E -- "$cause" "$dist.log")"
    ! grep -qF "$pin" "$dist.log" || fail "$case: the PIN shows in the release's output"
    echo "  $case: $(grep -m1 -E -- "$cause" "$dist.log" | cut -c1-160)"
}
bad_token() { refused "$1" "$2" token_release "${@:3}"; }
bad_elsewhere() { refused "$1" "$2" elsewhere_release "${@:3}"; }
echo "bad token settings"
echo "this is no PKCS#11 module" >"$packager/not-a-module.so"
bad_token "no module" "the PKCS#11 module $packager/missing.so \(LAUNCHER_SIGN_PKCS11_MODULE\) is not there" \
    LAUNCHER_SIGN_PKCS11_MODULE=missing.so
bad_token "no PKCS#11 module" "the PKCS#11 module $packager/not-a-module.so \(LAUNCHER_SIGN_PKCS11_MODULE\) cannot be loaded as a PKCS#11 module" \
    LAUNCHER_SIGN_PKCS11_MODULE=not-a-module.so
bad_token "no such token" 'no token of .* matches LAUNCHER_SIGN_KEY .*; the tokens there: "release token", "second token"' \
    LAUNCHER_SIGN_KEY='pkcs11:token=build%20token;object=signer;type=private'
bad_token "no such key" "no private key on the token matches LAUNCHER_SIGN_KEY" \
    LAUNCHER_SIGN_KEY='pkcs11:token=release%20token;object=nobody;type=private'
bad_token "another key's certificate" "the certificate in $packager/other-key.pem \(LAUNCHER_SIGN_CERTS\) is not the private key's" \
    LAUNCHER_SIGN_CERTS=other-key.pem
bad_token "not for code signing" "the certificate in $packager/web-server.pem \(LAUNCHER_SIGN_CERTS\) is not for code signing" \
    LAUNCHER_SIGN_CERTS=web-server.pem
bad_token "expired" "the certificate in $packager/expired.pem \(LAUNCHER_SIGN_CERTS\) has expired" LAUNCHER_SIGN_CERTS=expired.pem
bad_token "not valid yet" "the certificate in $packager/future.pem \(LAUNCHER_SIGN_CERTS\) is not valid yet" LAUNCHER_SIGN_CERTS=future.pem
bad_token "PIN in the URI" "LAUNCHER_SIGN_KEY carries a PIN" LAUNCHER_SIGN_KEY="$key_uri?pin-value=1234"
bad_token "PIN source in the URI" "LAUNCHER_SIGN_KEY carries a PIN" LAUNCHER_SIGN_KEY="$key_uri?pin-source=file:pin"
bad_token "a key of a label like a PIN attribute" "no private key on the token matches LAUNCHER_SIGN_KEY" \
    LAUNCHER_SIGN_KEY='pkcs11:token=release%20token;object=spin-value;type=private'
for kind in cert public; do
    bad_token "a URI of type=$kind" "LAUNCHER_SIGN_KEY \(.*\) names an object of type=$kind: it must name the private key" \
        LAUNCHER_SIGN_KEY="pkcs11:token=release%20token;object=signer;type=$kind"
done
bad_token "a key that is no pkcs11: URI" "LAUNCHER_SIGN_KEY must be a PKCS#11 URI of the private key" LAUNCHER_SIGN_KEY=signer
# Taken as RFC 7512 writes them, and nothing else, before the PIN is read.
bad_token "a URI with a ; too many" "LAUNCHER_SIGN_KEY \(.*\) is no PKCS#11 URI this can take: its path holds \"\", which is no name=value" \
    LAUNCHER_SIGN_KEY='pkcs11:token=release%20token;;object=signer;type=private'
bad_token "a URI with a & too many" "LAUNCHER_SIGN_KEY \(.*\) is no PKCS#11 URI this can take: its query holds \"\", which is no name=value" \
    LAUNCHER_SIGN_KEY="$key_uri?module-name=softhsm2&&"
bad_token "a URI that names a module" "LAUNCHER_SIGN_KEY \(.*\) names a module \(module-name\): the module is the one LAUNCHER_SIGN_PKCS11_MODULE names" \
    LAUNCHER_SIGN_KEY="$key_uri?module-name=x"
bad_token "a DER chain" "the certificates file $packager/token-signer.der \(LAUNCHER_SIGN_CERTS\) holds no PEM certificate" \
    LAUNCHER_SIGN_CERTS=token-signer.der
bad_token "an id alone, two tokens" '2 tokens of .* match LAUNCHER_SIGN_KEY \(pkcs11:id=%01;type=private\): "release token" \(serial=[0-9a-f]+\), "second token" \(serial=[0-9a-f]+\); name the one' \
    LAUNCHER_SIGN_KEY='pkcs11:id=%01;type=private'
bad_token "OpenSC's module without a reader" "no token of .*opensc-pkcs11.so matches LAUNCHER_SIGN_KEY .*; the tokens there: none" \
    LAUNCHER_SIGN_PKCS11_MODULE="$(dpkg -L opensc-pkcs11 | grep '/opensc-pkcs11\.so$' | head -n 1)"
# An OpenSSL configuration of the packager's with a PKCS#11 engine of its own, whose module loads:
# the check loads the module of the setting, and blames that one.
printf 'openssl_conf = init\n[init]\nengines = engines\n[engines]\npkcs11 = pkcs11\n[pkcs11]\nengine_id = pkcs11\nMODULE_PATH = %s\ninit = 0\n' \
    "$module" >"$packager/own-engine.cnf"
bad_token "OPENSSL_CONF with an engine of its own" "the PKCS#11 module $packager/not-a-module.so \(LAUNCHER_SIGN_PKCS11_MODULE\) cannot be loaded" \
    OPENSSL_CONF="$packager/own-engine.cnf" LAUNCHER_SIGN_PKCS11_MODULE=not-a-module.so
bad_token "no PIN file setting" "asked to sign with a token, but LAUNCHER_SIGN_PIN_FILE is not set" LAUNCHER_SIGN_PIN_FILE=
bad_token "a key file too" "asked to sign with a key file \(LAUNCHER_SIGN_PKCS12\) and with a token \(LAUNCHER_SIGN_PKCS11_MODULE LAUNCHER_SIGN_KEY LAUNCHER_SIGN_PIN_FILE\)" \
    LAUNCHER_SIGN_PKCS12=signer.p12
# A wrong PIN: one login in the whole release, then the right one still signs.
spied=(PKCS11SPY="$module" PKCS11SPY_OUTPUT="$work/spy.log" LAUNCHER_SIGN_PKCS11_MODULE="$spy")
bad_token "wrong PIN" "the PIN in $packager/wrong-pin \(LAUNCHER_SIGN_PIN_FILE\) does not open the token .* it was tried once" \
    "${spied[@]}" LAUNCHER_SIGN_PIN_FILE=wrong-pin
logins=$(grep -c 'C_Login' "$work/spy.log" || true)
[ "$logins" -eq 1 ] || fail "with a wrong PIN the release made $logins logins, not one"
wrong=$(grep -c 'CKR_PIN_INCORRECT' "$work/spy.log" || true)
[ "$wrong" -eq 1 ] || fail "with a wrong PIN the token answered CKR_PIN_INCORRECT $wrong times"
rm "$work/spy.log"
token_release "the right PIN after a wrong one" "$work/right" "${spied[@]}" || { cat "$work/right.log"; fail "the right PIN after a wrong one did not sign"; }
echo "  a wrong PIN: one C_Login, CKR_PIN_INCORRECT once; the right PIN then signs ($(grep -c 'C_Login' "$work/spy.log") logins)"
rm "$work/spy.log"
: >"$packager/empty-pin"
printf '\r\n' >"$packager/line-end-pin"
for empty in empty-pin line-end-pin; do
    bad_token "PIN file $empty" "the PIN file $packager/$empty \(LAUNCHER_SIGN_PIN_FILE\) is empty" "${spied[@]}" LAUNCHER_SIGN_PIN_FILE="$empty"
done
[ ! -s "$work/spy.log" ] || [ "$(grep -c 'C_Login' "$work/spy.log" || true)" -eq 0 ] || fail "an empty PIN was tried on the token"
echo "  an empty PIN file, and one of a line end only: refused before any login"

echo "interrupted while the token's module hangs in C_Login"
cc -shared -fPIC -o "$work/hanging.so" tests/release/fixtures/hanging_pkcs11_module.c || fail "the hanging module does not build"
# token_interrupted <signal> <whom: group or script>: a release whose token check hangs in
# C_Login, stopped as Ctrl-C stops it (the signal to its process group) or a service manager
# (to the script alone): it must die of the signal within two seconds, nothing of it left running.
token_interrupted() {
    local signal=$1 whom=$2 dist="$work/hanging-$1" started status=0
    mkdir -p "$dist"
    echo "an earlier release" >"$dist/$name.zip"
    rm -f "$work/in-login"
    (cd "$packager" && exec setsid env LAUNCHER_DIST_DIR="$dist" LAUNCHER_SIGN_PKCS11_MODULE="$work/hanging.so" \
        LAUNCHER_SIGN_KEY='pkcs11:token=hanging%20token;object=signer;type=private' LAUNCHER_SIGN_PIN_FILE=pin \
        HANGING_PKCS11_MARK="$work/in-login" "$checkout/scripts/release.sh" >"$dist.log" 2>&1) &
    local release=$!
    for _ in $(seq 600); do [ -e "$work/in-login" ] && break; sleep 0.1; done
    [ -e "$work/in-login" ] || fail "$signal: the token check never reached C_Login: $(cat "$dist.log")"
    started=$SECONDS
    if [ "$whom" = group ]; then kill "-$signal" -- "-$release"; else kill "-$signal" "$release"; fi
    wait "$release" || status=$?
    ((SECONDS - started <= 2)) || fail "SIG$signal while the token hangs: the release took $((SECONDS - started)) s to end"
    [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal while the token hangs: status $status: $(cat "$dist.log")"
    ! pgrep -f "$work/hanging.so" >/dev/null || fail "SIG$signal while the token hangs: left running: $(pgrep -af "$work/hanging.so")"
    [ -z "$(ls -A "$dist")" ] || fail "SIG$signal while the token hangs: left in dist: $(ls -A "$dist")"
    grep -q "^release: interrupted (SIG$signal)" "$dist.log" || fail "SIG$signal while the token hangs: $(cat "$dist.log")"
    echo "  SIG$signal to the $whom: died of it in $((SECONDS - started)) s, the token check ended too, no zip"
}
token_interrupted INT group
token_interrupted TERM script
# The token's own answers to the one login that no test token gives: each said, none taken as logged in.
hanging_key='pkcs11:token=hanging%20token;object=signer;type=private'
bad_token "a locked PIN" "the token of $hanging_key is locked \(CKR_PIN_LOCKED\)" LAUNCHER_SIGN_PKCS11_MODULE="$work/hanging.so" \
    LAUNCHER_SIGN_KEY="$hanging_key" HANGING_PKCS11_LOGIN=0xA4
bad_token "an expired PIN" "the PIN in $packager/pin \(LAUNCHER_SIGN_PIN_FILE\) has expired \(CKR_PIN_EXPIRED\)" \
    LAUNCHER_SIGN_PKCS11_MODULE="$work/hanging.so" LAUNCHER_SIGN_KEY="$hanging_key" HANGING_PKCS11_LOGIN=0xA3

echo "two tokens of one label"
twin_slot=$(softhsm2-util --init-token --free --label "release token" --pin "$pin" --so-pin "9$pin" | sed -n 's/.*reassigned to slot \([0-9]*\).*/\1/p')
[ -n "$twin_slot" ] || fail "SoftHSM2 did not say where it put the second token of the label \"release token\""
twin_serial=$(/usr/bin/python3 -I -c 'import sys, PyKCS11; lib = PyKCS11.PyKCS11Lib(); lib.load(sys.argv[1]); print(lib.getTokenInfo(int(sys.argv[2])).serialNumber.strip())' \
    "$module" "$twin_slot")
pkcs11-tool --module "$module" --slot "$twin_slot" --login --pin "$pin" --keypairgen --key-type rsa:2048 --id 01 --label signer \
    >/dev/null 2>&1 || fail "pkcs11-tool could not make a key on the second token of the label"
bad_token "two tokens of one label" "2 tokens of .* match LAUNCHER_SIGN_KEY \($key_uri\): \"release token\" \(serial=.*\"release token\" \(serial=" \
    LAUNCHER_SIGN_KEY="$key_uri"
# Named by its serial, the twin's key is found, and its certificate looked for on it alone.
bad_token "the twin by its serial" "the token holds no certificate of the key's id \(01\)" \
    LAUNCHER_SIGN_KEY="pkcs11:token=release%20token;serial=$twin_serial;object=signer;type=private"

echo "signed elsewhere"
certificate elsewhere "/CN=Throw-away signer elsewhere" codeSigning
# sign_elsewhere <exe> <signed exe> [osslsigncode options...]: as signtool would, outside the release.
sign_elsewhere() {
    local exe=$1 out=$2
    shift 2
    osslsigncode sign -pkcs12 "$packager/elsewhere.p12" -readpass "$packager/password" -h sha256 "$@" \
        -in "$exe" -out "$out" >"$work/sign-elsewhere.log" 2>&1 || { cat "$work/sign-elsewhere.log"; fail "osslsigncode could not sign $exe"; }
}
# changed <exe> <copy>: the copy with one byte of its code changed.
changed() {
    cp "$1" "$2"
    printf '\xcc' | dd of="$2" bs=1 seek=1200 conv=notrunc 2>/dev/null
}
sign_elsewhere "$unsigned/launcher.exe" "$packager/stamped.exe" -ts "$timestamp_url"
sign_elsewhere "$unsigned/launcher.exe" "$packager/unstamped.exe"
# elsewhere_release <case> <dist> [VARIABLE=value...] [-- cmake arguments...]: like token_release.
elsewhere_release() {
    local case=$1 dist=$2
    shift 2
    split_settings "$@"
    (cd "$packager" && in_time "$case" env LAUNCHER_DIST_DIR="$dist" "${case_settings[@]}" \
        "$checkout/scripts/release.sh" "${case_arguments[@]}" >"$dist.log" 2>&1)
}
elsewhere_release "time-stamped" "$work/stamped" LAUNCHER_SIGNED_EXE=stamped.exe ||
    { cat "$work/stamped.log"; fail "the release of a file signed and time-stamped elsewhere failed"; }
stamped=$(unpack_zip "$work/stamped/$name.zip" "$work/stamped-unpacked")
cmp -s "$stamped/launcher.exe" "$packager/stamped.exe" || fail "the release did not pack the file signed elsewhere as it is"
# Its SBOM and provenance give the signed exe's digests: made again, the zip is the same bytes.
elsewhere_release "time-stamped, again" "$work/stamped-again" LAUNCHER_SIGNED_EXE=stamped.exe ||
    { cat "$work/stamped-again.log"; fail "the second release of a file signed elsewhere failed"; }
cmp -s "$work/stamped/$name.zip" "$work/stamped-again/$name.zip" || fail "two releases of one file signed elsewhere differ"
(cd "$stamped" && sha256sum -c --quiet SHA256SUMS) || fail "the checksums of the release signed elsewhere do not hold"
documents_hold "the release signed elsewhere" "$stamped"
said=$(grep 'launcher.exe is this build' "$work/stamped.log" || true)
[[ $said == *"signed by CN=Throw-away signer elsewhere, time-stamped at "*"(valid now ("*"; its chain reaches no root of the system's CA certificates ("* ]] ||
    fail "the release of a file signed elsewhere says: $(tail -n 2 "$work/stamped.log")"
grep -q "is signed by CN=Throw-away signer elsewhere, time-stamped at " <<<"$(readme_of "$work/stamped/$name.zip")" ||
    fail "README.txt does not say who signed the file signed elsewhere, and when"
echo "  time-stamped: packed as it is; ${said#*launcher.exe is }"
elsewhere_release "against its root" "$work/rooted" LAUNCHER_SIGNED_EXE=stamped.exe LAUNCHER_SIGN_CA_FILE=elsewhere.pem ||
    { cat "$work/rooted.log"; fail "the release of a file signed elsewhere, verified against its root, failed"; }
grep -q "its chain verified up to /CN=Throw-away signer elsewhere, against $packager/elsewhere.pem (LAUNCHER_SIGN_CA_FILE)" "$work/rooted.log" ||
    fail "verified against LAUNCHER_SIGN_CA_FILE, the release says: $(tail -n 1 "$work/rooted.log")"
echo "  against LAUNCHER_SIGN_CA_FILE: $(sed -n 's/.*(\(its chain verified.*\))$/\1/p' "$work/rooted.log")"
elsewhere_release "not time-stamped" "$work/unstamped" LAUNCHER_SIGNED_EXE=unstamped.exe ||
    { cat "$work/unstamped.log"; fail "the release of a file signed elsewhere without a time stamp failed"; }
grep -q "^release: warning: the signature of $packager/unstamped.exe has no time stamp" "$work/unstamped.log" ||
    fail "a signature without a time stamp is packed without a warning"
grep -q "is signed by CN=Throw-away signer elsewhere, not time-stamped" <<<"$(readme_of "$work/unstamped/$name.zip")" ||
    fail "README.txt does not say \"not time-stamped\""
echo "  not time-stamped: packed, with a warning, and README.txt says so"

# A certificate that has expired since, its signature time-stamped while it was valid: the stamp
# counts only where its authority's chain verifies, as Windows has it.
# Its signature must be made, and stamped, before it expires: on a loaded machine that may take
# longer than the 8 s it is given at first, and then it is made again with twice the time.
margin=8
while :; do
    soon=$(($(date -u +%s) + margin))
    dated_certificate short-lived "/CN=Throw-away short-lived signer" "$(stamp $((soon - 3600)))" "$(stamp "$soon")"
    osslsigncode sign -pkcs12 "$packager/short-lived.p12" -readpass "$packager/password" -h sha256 -ts "$timestamp_url" \
        -in "$unsigned/launcher.exe" -out "$packager/short-lived.exe" >"$work/short-lived.log" 2>&1 ||
        { cat "$work/short-lived.log"; fail "osslsigncode could not sign with the short-lived certificate"; }
    (($(date -u +%s) < soon)) && break
    ((margin < 256)) || fail "the machine took more than $margin s to sign and stamp with a certificate"
    margin=$((margin * 2))
    rm -f "$packager/short-lived.exe"
done
while (($(date -u +%s) <= soon)); do sleep 0.5; done
bad_elsewhere "expired since, time-stamped by an authority no root vouches for" \
    "the signature of $packager/short-lived.exe \(LAUNCHER_SIGNED_EXE\) is by a certificate that has expired" LAUNCHER_SIGNED_EXE=short-lived.exe
grep -q "^release: warning: the RFC 3161 time stamp of $packager/short-lived.exe is by an authority whose chain reaches no root" \
    "$work/bad-expired since, time-stamped by an authority no root vouches for.log" || fail "the stamp that counts for nothing is not said to"
cat "$packager/short-lived.pem" "$packager/timestamp-root.pem" >"$packager/roots-and-authority.pem"
elsewhere_release "expired since, time-stamped by a known authority" "$work/stamp-counts" LAUNCHER_SIGNED_EXE=short-lived.exe \
    LAUNCHER_SIGN_CA_FILE=roots-and-authority.pem || { cat "$work/stamp-counts.log"; fail "a signature time-stamped while valid was refused"; }
grep -q "launcher.exe is this build, signed by CN=Throw-away short-lived signer, time-stamped at .*its chain verified up to" \
    "$work/stamp-counts.log" || fail "a signature time-stamped while valid: $(cat "$work/stamp-counts.log")"
echo "  expired since, its stamp's authority under LAUNCHER_SIGN_CA_FILE: packed; under no root known: refused as expired"

# An expired certificate whose "time stamp" is made by its own key: no authority vouches for it.
/usr/bin/python3 -I tests/release/signed_elsewhere.py "$packager" "$unsigned/launcher.exe" stamped-by-its-own-key stamped-while-valid
bad_elsewhere "expired, a stamp by its own key" "the signature of $packager/stamped-by-its-own-key.exe \(LAUNCHER_SIGNED_EXE\) is by a certificate that has expired" \
    LAUNCHER_SIGNED_EXE=stamped-by-its-own-key.exe LAUNCHER_SIGN_CA_FILE=roots.pem
grep -q "^release: warning: the RFC 3161 time stamp of $packager/stamped-by-its-own-key.exe does not hold (it is made by the signer's own key" \
    "$work/bad-expired, a stamp by its own key.log" || fail "a stamp by the signer's own key is not said to count for nothing"
elsewhere_release "expired since, stamped by an authority" "$work/stamped-while-valid" LAUNCHER_SIGNED_EXE=stamped-while-valid.exe \
    LAUNCHER_SIGN_CA_FILE=roots.pem || { cat "$work/stamped-while-valid.log"; fail "a signature stamped while valid was refused"; }
echo "  expired, a stamp by its own key: refused; the same certificate stamped by an authority while valid: packed"

LAUNCHER_DIST_DIR="$work/as-invoker" scripts/release.sh -DLAUNCHER_EXECUTION_LEVEL=asInvoker >"$work/as-invoker.log" 2>&1 ||
    { cat "$work/as-invoker.log"; fail "the asInvoker release failed"; }
as_invoker=$(unpack_zip "$work/as-invoker/$name-asInvoker.zip" "$work/as-invoker-unpacked")
sign_elsewhere "$as_invoker/launcher.exe" "$packager/another-level.exe"
changed "$unsigned/launcher.exe" "$work/changed.exe"
sign_elsewhere "$work/changed.exe" "$packager/changed-signed.exe"
changed "$packager/unstamped.exe" "$packager/broken.exe"
sign_elsewhere "$packager/unstamped.exe" "$packager/twice.exe" -nest
size=$(stat -c %s "$unsigned/launcher.exe")
bad_elsewhere "another level" "the file $packager/another-level.exe \(LAUNCHER_SIGNED_EXE\) is not this checkout's build: without its signature it is $size bytes, this build $size, and they first differ at offset [0-9]+; the level and URL arguments must be the ones it was built with" \
    LAUNCHER_SIGNED_EXE=another-level.exe
bad_elsewhere "one byte changed, signed again" "the file $packager/changed-signed.exe \(LAUNCHER_SIGNED_EXE\) is not this checkout's build: .* first differ at offset 1200;" \
    LAUNCHER_SIGNED_EXE=changed-signed.exe
bad_elsewhere "unsigned" "the file $unsigned/launcher.exe \(LAUNCHER_SIGNED_EXE\) is not signed" LAUNCHER_SIGNED_EXE="$unsigned/launcher.exe"
bad_elsewhere "changed after signing" "the signature of $packager/broken.exe \(LAUNCHER_SIGNED_EXE\) does not hold" LAUNCHER_SIGNED_EXE=broken.exe
bad_elsewhere "signed twice" "the file $packager/twice.exe \(LAUNCHER_SIGNED_EXE\) holds 2 signatures, not one" LAUNCHER_SIGNED_EXE=twice.exe
bad_elsewhere "with a time-stamp URL" "LAUNCHER_SIGNED_EXE \(a file signed elsewhere\) is set, and so is LAUNCHER_SIGN_TIMESTAMP_URL" \
    LAUNCHER_SIGNED_EXE=stamped.exe LAUNCHER_SIGN_TIMESTAMP_URL="$timestamp_url"
bad_elsewhere "missing" "the signed file $packager/missing.exe \(LAUNCHER_SIGNED_EXE\) is not there" LAUNCHER_SIGNED_EXE=missing.exe
# An osslsigncode whose remove-signature ends with 0 and leaves the signature: the release must look.
mkdir "$work/keeping"
printf '#!/bin/sh\n[ "$1" = remove-signature ] && exec cp "$3" "$5"\nexit 1\n' >"$work/keeping/osslsigncode"
chmod +x "$work/keeping/osslsigncode"
bad_elsewhere "osslsigncode removes no signature" "the signature of $packager/stamped.exe \(LAUNCHER_SIGNED_EXE\) cannot be removed" \
    PATH="$work/keeping:$PATH" LAUNCHER_SIGNED_EXE=stamped.exe

echo "a kit of a launcher.exe signed elsewhere, and of another"
LAUNCHER_KIT_LAUNCHER="$packager/stamped.exe" LAUNCHER_DIST_DIR="$work/kit" scripts/windows-kit.sh >"$work/kit.log" 2>&1 ||
    { cat "$work/kit.log"; fail "the kit of a launcher.exe signed elsewhere failed"; }
grep -q "launcher.exe [0-9a-f]*, from LAUNCHER_KIT_LAUNCHER: this build, signed by CN=Throw-away signer elsewhere$" "$work/kit.log" ||
    fail "the kit does not say its launcher.exe is this build, signed: $(tail -n 1 "$work/kit.log")"
LAUNCHER_KIT_LAUNCHER="$packager/another-level.exe" LAUNCHER_DIST_DIR="$work/kit" scripts/windows-kit.sh >"$work/kit.log" 2>&1 ||
    { cat "$work/kit.log"; fail "the kit of another launcher.exe failed"; }
grep -q "from LAUNCHER_KIT_LAUNCHER: another file (SHA-256 $(sha256sum "$packager/another-level.exe" | cut -d' ' -f1))$" "$work/kit.log" ||
    fail "the kit does not say its launcher.exe is another file: $(tail -n 1 "$work/kit.log")"
echo "  $(sed -n 's/.*from LAUNCHER_KIT_LAUNCHER: //p' "$work/kit.log") for another level's; this build, signed, for the one signed elsewhere"
