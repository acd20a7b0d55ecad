#!/bin/sh
# Installs the Debian packages the build and the tests need: as root, or
# through sudo. While another apt-get or dpkg holds apt's locks (a new
# machine runs its own apt jobs in its first minutes), it waits for them,
# APT_LOCK_WAIT seconds at most (default 600).
set -e
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "$0: installing the Debian packages needs root: run it as root, or install sudo" >&2
    exit 1
  fi
  SUDO="sudo"
fi
limit=${APT_LOCK_WAIT:-600}
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# apt-get "$@", again each second while its only fault is a lock another
# process holds. The variables go on its command line, as sudo drops the
# environment; its messages in English are the ones looked for.
apt_get() {
  start=$(date +%s)
  told=""
  while :; do
    status=0
    $SUDO env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get "$@" 2>"$errors" || status=$?
    if [ "$status" -eq 0 ] || ! grep -q '^E: Could not get lock ' "$errors"; then
      cat "$errors" >&2
      return "$status"
    fi
    if [ $(($(date +%s) - start)) -ge "$limit" ]; then
      cat "$errors" >&2
      echo "$0: another apt-get or dpkg still holds apt's lock after $limit s: run this again once it has finished" >&2
      return 1
    fi
    if [ -z "$told" ]; then
      echo "$0: another apt-get or dpkg holds apt's lock; waiting for it, $limit s at most" >&2
      told=yes
    fi
    sleep 1
  done
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends \
  g++ cmake ninja-build pkg-config git openssh-client ca-certificates \
  libcurl4-openssl-dev libre2-dev libpng-dev libjpeg62-turbo-dev \
  libcpp-httplib-dev libgtest-dev zsh fish python3 jq clang libclang-rt-14-dev clang-format clang-tidy >/dev/null
