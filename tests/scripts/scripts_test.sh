#!/usr/bin/env bash
# The helper scripts, run as a developer runs them.
set -uo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
script="$repo/scripts/install-deps"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
passed=0
failed=0

# scripts/install-deps takes the Debian archive for its source index from the machine's own
# apt sources, in the one-line and the deb822 form, never from an address of its own.
# check <name> <expected output>: runs the lookup on the apt folder $root/<name>.
check() {
  local got
  got=$(TAVREL_APT_DIR="$root/$1" TAVREL_OS_RELEASE="$root/os-release" bash "$script" --archive-uri)
  if [ "$got" = "$2" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED $1: expected '$2', got '$got'"
  fi
}

printf 'ID=debian\nVERSION_CODENAME=bookworm\n' >"$root/os-release"

mkdir -p "$root/deb822/sources.list.d"
cat >"$root/deb822/sources.list.d/debian.sources" <<'SRC'
# The security archive comes first here; it is not the main archive.
Types: deb
URIs: http://security.mirror.invalid/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://off.mirror.invalid/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://src.mirror.invalid/debian
Suites: bookworm
Components: main

Types: deb
# a mirror of the Debian archive
URIs: http://mirror.invalid/debian http://second.mirror.invalid/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
echo 'deb https://vendor.invalid/apt vendor main' >"$root/deb822/sources.list.d/vendor.list"
echo 'deb http://ignored.invalid/debian bookworm main' >"$root/deb822/sources.list.d/old.list.disabled"
check deb822 "http://mirror.invalid/debian"

mkdir -p "$root/one-line/sources.list.d"
cat >"$root/one-line/sources.list" <<'SRC'
# deb http://commented.invalid/debian bookworm main
deb-src http://src.mirror.invalid/debian bookworm main
deb http://security.mirror.invalid/debian-security bookworm-security main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://one.mirror.invalid/debian bookworm contrib main # trailing note
SRC
check one-line "http://one.mirror.invalid/debian"

mkdir -p "$root/none/sources.list.d"
echo 'deb http://mirror.invalid/debian trixie main' >"$root/none/sources.list"
check none ""

# scripts/demo writes its sample only into a folder that does not exist yet: an existing one
# is refused before anything is installed, built or written.
mkdir -p "$root/demo"
echo mine >"$root/demo/notes.txt"
out=$(bash "$repo/scripts/demo" "$root/demo" 2>&1)
code=$?
if [ "$code" = 1 ] && [ "$(ls -A "$root/demo")" = "notes.txt" ] &&
  [ "$out" = "scripts/demo: $root/demo exists already; name a folder that does not exist yet" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED demo into an existing folder: exit $code, output: $out"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
