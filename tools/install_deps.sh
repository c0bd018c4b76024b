#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when they are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config dpkg-dev
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-svg-dev qt6-translations-l10n libjpeg-dev libeigen3-dev
  xvfb xauth xdotool x11-utils imagemagick libx11-dev
  gcc-avr avr-libc arduino-core-avr libsimavr-dev simavr avrdude
  clang libclang-rt-14-dev clang-format-14 python3 python3-serial ngspice locales
)
# Locales with a decimal comma, which the tests run the programs under; Debian ships their
# sources but generates none of them.
locales=(it_IT.UTF-8 de_DE.UTF-8)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
ungenerated=()
for l in "${locales[@]}"; do
  # `locale -a` spells UTF-8 as utf8.
  locale -a 2>/dev/null | grep -qx "${l%.UTF-8}.utf8" || ungenerated+=("$l")
done
[ ${#missing[@]} -eq 0 ] && [ ${#ungenerated[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ ${#ungenerated[@]} -gt 0 ]; then
  # All of them listed in /etc/locale.gen: locale-gen makes what is listed there and drops the
  # rest, now and at each upgrade of `locales`.
  echo "Generating locales: ${ungenerated[*]}"
  for l in "${locales[@]}"; do
    grep -qx "$l UTF-8" /etc/locale.gen 2>/dev/null || echo "$l UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
  done
  $sudo locale-gen
fi
