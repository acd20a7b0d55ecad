#!/bin/sh
# Installs the Debian packages the build and the tests need: as root, or
# through sudo. While another apt-get or dpkg holds apt's locks (a new
# machine runs its own apt jobs in its first minutes), it waits for them,
# APT_LOCK_WAIT seconds at most (default 600), trying again each second.
set -e
limit=${APT_LOCK_WAIT:-600}
case $limit in
  *[!0-9]*)
    echo "$0: APT_LOCK_WAIT is '$limit': it must be a whole number of seconds (such as 600)" >&2
    exit 1
    ;;
esac
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "$0: installing the Debian packages needs root: run it as root, or install sudo" >&2
    exit 1
  fi
  SUDO="sudo"
fi
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# apt-get "$@", again each second while its only fault is a lock another
# process holds: at most once more per second of the limit, and not past
# it however long each try takes. The variables go on its command line, as
# sudo drops the environment; its messages in English are the ones looked for.
apt_get() {
  start=$(date +%s)
  tries=0
  told=""
  while :; do
    status=0
    tries=$((tries + 1))
    $SUDO env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get "$@" 2>"$errors" || status=$?
    if [ "$status" -eq 0 ] || ! grep -q '^E: Could not get lock ' "$errors"; then
      cat "$errors" >&2
      return "$status"
    fi
    if [ "$tries" -gt "$limit" ] || [ $(($(date +%s) - start)) -ge "$limit" ]; then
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

# The build's, the tests', the sanitizers', the fuzz targets' and lint's.
packages="g++ cmake ninja-build pkg-config git openssh-client ca-certificates
  libcurl4-openssl-dev libre2-dev libpng-dev libjpeg62-turbo-dev
  libcpp-httplib-dev libgtest-dev zsh fish python3 jq clang libclang-rt-14-dev lld clang-format clang-tidy"
# apt-get says nothing with -qq, for minutes on a new machine. Unquoted, the
# list is one line, and one word per package below.
echo "Installing with apt-get:" $packages
apt_get update -qq
apt_get install -y -qq --no-install-recommends $packages >/dev/null
