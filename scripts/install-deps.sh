#!/usr/bin/env bash
# Installs what building and testing velm needs on Debian.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# --build-only: just the compiler and CMake (for building and running velm).
if [ "${1:-}" = "--build-only" ]; then
  PACKAGES=(cmake g++ make libqpdf-dev libdeflate-dev pkg-config libfontconfig-dev libfreetype-dev)
# --reference: Pygments, to write the highlighter's reference classes again
# (scripts/highlight-reference.py); the suite reads the stored files only.
elif [ "${1:-}" = "--reference" ]; then
  PACKAGES=(python3 python3-pygments)
elif [ "${1:-}" = "--fuzz" ]; then
  PACKAGES=(cmake g++ make libqpdf-dev libdeflate-dev pkg-config libgtest-dev qpdf ghostscript groff enscript poppler-utils paps psutils cups cups-client man-db lintian clang libclang-rt-14-dev fontconfig fonts-urw-base35 fonts-dejavu-core fonts-droid-fallback fonts-wqy-microhei fonts-symbola libfontconfig1 libfreetype6 libfribidi0 libfontconfig-dev libfreetype-dev)
else
  PACKAGES=(cmake g++ make libqpdf-dev libdeflate-dev pkg-config libgtest-dev qpdf ghostscript groff enscript poppler-utils paps psutils cups cups-client man-db lintian fontconfig fonts-urw-base35 fonts-dejavu-core fonts-droid-fallback fonts-wqy-microhei fonts-symbola libfontconfig1 libfreetype6 libfribidi0 libfontconfig-dev libfreetype-dev)
fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
