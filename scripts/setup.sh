#!/bin/sh
# Installs the Debian packages the build and the tests need: as root, or
# through sudo.
set -e
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "$0: installing the Debian packages needs root: run it as root, or install sudo" >&2
    exit 1
  fi
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  g++ cmake ninja-build pkg-config git openssh-client ca-certificates \
  libcurl4-openssl-dev libre2-dev libpng-dev libjpeg62-turbo-dev \
  libcpp-httplib-dev libgtest-dev zsh fish python3 jq clang libclang-rt-14-dev clang-format clang-tidy >/dev/null
