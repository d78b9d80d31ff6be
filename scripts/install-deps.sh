#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
PACKAGES=(
    cmake ninja-build g++ clang libclang-rt-dev pkg-config mold
    zlib1g-dev libisal-dev libssl-dev libicu-dev libfreetype-dev libfontconfig-dev libpng-dev libgif-dev libtiff-dev
    qt6-base-dev qt6-qpa-plugins libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev libdeflate-dev
    fonts-crosextra-carlito fonts-liberation2
    fonts-crosextra-caladea fonts-liberation
    python3 python3-openpyxl python3-xlsxwriter python3-xlrd python3-olefile python3-dbfread python3-dbf
    python3-msoffcrypto-tool python3-pil python3-lxml libhtml-tagset-perl
)
# One dpkg-query for the whole list: a start with nothing to install takes a fraction of a second.
# The list is checked in the shell itself, without a process per package.
declare -A installed=()
while read -r p; do installed[$p]=1; done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
    awk '/ install ok installed$/ {print $1}')
missing=()
for p in "${PACKAGES[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
