#!/bin/bash
# Installs, as root on Debian, whatever of the build and test tools is missing; quick when
# everything is there already.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev googletest mingw-w64 wine wine32:i386 xvfb x11-utils
          locales fonts-ipafont-gothic imagemagick git zip unzip osslsigncode openssl libxml2-utils)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "installing: ${missing[*]}"
    # Wine runs the 32-bit launcher through its i386 libraries.
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Wine needs the Japanese UTF-8 locale to hand Japanese file names to the Unix side.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
    sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen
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
    npm install --prefix "$checkout/tests/ci" --no-audit --no-fund --no-package-lock --silent
fi
