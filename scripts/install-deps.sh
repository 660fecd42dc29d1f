#!/bin/bash
# Installs, as root on Debian, whatever is missing of the tools for what is asked: "python"
# (Debian's Python and the libraries every run of the release tooling uses), "release" (the
# cross toolchain, CMake, Ninja, git), "signing" (osslsigncode, openssl), "token-signing"
# (OpenSSL's PKCS#11 engine, which osslsigncode signs through, and PyKCS11, which checks the
# token), "kit" (the release's tools and the GoogleTest sources), or, without arguments,
# everything the tests need. Quick when everything is there.
set -euo pipefail

python=(python3 python3-cryptography python3-asn1crypto)
release=("${python[@]}" cmake ninja-build mingw-w64 git)
signing=(osslsigncode openssl)
token_signing=(libengine-pkcs11-openssl python3-pykcs11)
kit=("${release[@]}" googletest)
# Besides: the tests' tools, their token (SoftHSM2, and OpenSC's pkcs11-tool and pkcs11-spy),
# the checks of the release tooling's Python (pytest, mypy, pyflakes, and jsonschema, which the
# SBOM is checked with), and libfaketime, whose clock lets a signature lapse without waiting for it.
tests=("${kit[@]}" "${signing[@]}" "${token_signing[@]}" softhsm2 opensc python3-pytest mypy python3-pyflakes python3-jsonschema
       g++ clang libclang-rt-14-dev wine wine32:i386 xvfb x11-utils locales
       fonts-ipafont-gothic fonts-vlgothic imagemagick zip unzip libxml2-utils strace libfaketime)

packages=()
for purpose in "${@:-tests}"; do
    case $purpose in
    python) packages+=("${python[@]}") ;;
    release) packages+=("${release[@]}") ;;
    signing) packages+=("${signing[@]}") ;;
    token-signing) packages+=("${token_signing[@]}") ;;
    kit) packages+=("${kit[@]}") ;;
    tests) packages+=("${tests[@]}") ;;
    *) echo "install-deps: no such purpose: $purpose" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "installing: ${missing[*]}"
    # Wine runs the 32-bit launcher through its i386 libraries.
    if [[ " ${missing[*]} " == *:i386* ]]; then
        dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

[[ " ${*:-tests} " == *" tests "* ]] || exit 0

# Wine needs the Japanese UTF-8 locale to hand Japanese file names to the Unix side; the release
# is tried under the Turkish and German ones, whose letters and words differ from the C locale's,
# and under a German and a Japanese one of other character sets than UTF-8. Each is a line of
# /etc/locale.gen and the name `locale -a` gives it.
missing_locales=()
for entry in "ja_JP.UTF-8 UTF-8:ja_jp.utf8" "tr_TR.UTF-8 UTF-8:tr_tr.utf8" "de_DE.UTF-8 UTF-8:de_de.utf8" \
    "de_DE ISO-8859-1:de_de.iso88591" "ja_JP.EUC-JP EUC-JP:ja_jp.eucjp"; do
    locale -a 2>/dev/null | grep -qix "${entry#*:}" || missing_locales+=("${entry%:*}")
done
if ((${#missing_locales[@]} > 0)); then
    for line in "${missing_locales[@]}"; do
        sed -i "s/^# *\($line\)$/\1/" /etc/locale.gen
        grep -qx "$line" /etc/locale.gen || echo "$line" >> /etc/locale.gen
    done
    locale-gen >/dev/null
fi

# The checks of the Windows workflow: a validator against the workflow schema and a YAML reader,
# at the versions tests/ci/package.json pins, from the npm registry.
if ! command -v npm >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nodejs npm >/dev/null
fi
checkout=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$checkout/tests/ci/node_modules/.bin/action-validator" ] || [ ! -d "$checkout/tests/ci/node_modules/yaml" ]; then
    npm install --prefix "$checkout/tests/ci" --no-audit --no-fund --no-package-lock --loglevel=error
fi
