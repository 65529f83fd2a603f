#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a fresh Debian 12 machine:
# clang with its libFuzzer runtime (libclang-rt) for the fuzz preset, and the clang-format whose
# output the test run holds the sources to, and Wine's own fonts (fonts-wine, which Debian's Wine
# only recommends): without its Marlett, the caption buttons Wine draws read "0 1 r". The site
# service's parts come from here too: SQLite, PostgreSQL's client and a server for the tests,
# Mosquitto, Boost's HTTP library, a JSON library, a chart library for the page, promtool, and
# Chromium with its WebDriver for the browser tests.
# Safe to run again: every step checks before it changes anything.
set -euo pipefail

need_root() { if [ "$(id -u)" -ne 0 ]; then echo "run as root (or through sudo)" >&2; exit 1; fi; }

packages=(
  build-essential cmake ninja-build pkg-config python3
  clang libclang-rt-dev clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  g++-mingw-w64-i686 mingw-w64-tools
  wine wine32 xvfb xauth x11-utils imagemagick locales
  fonts-wqy-zenhei fonts-noto-cjk fonts-arphic-gbsn00lp fonts-wine python3-markdown
  iproute2 procps
  libsqlite3-dev sqlite3 libpq-dev postgresql-15
  mosquitto mosquitto-clients libmosquitto-dev
  libboost-dev nlohmann-json3-dev libjs-chart.js prometheus
  chromium chromium-driver python3-selenium
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_root
  dpkg --add-architecture i386
  missing=("${packages[@]}")
else
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
fi

if [ ${#missing[@]} -gt 0 ]; then
  need_root
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$'; then
  need_root
  sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi
echo "dependencies ready"
