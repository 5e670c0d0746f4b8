#!/usr/bin/env bash
# Writes the updater's signature fixtures into tests/fixtures/updates with Debian's minisign: two
# throwaway key pairs (the secret keys are thrown away), a payload, and its signatures of each kind.
# Every file holds base64 of the signing tool's own file, as the update endpoint and the build
# setting carry them.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures/updates"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"
b64() { base64 -w0 "$1" > "$out/$2"; }

minisign -G -W -p key.pub -s key.sec > /dev/null
minisign -G -W -p other.pub -s other.sec > /dev/null
printf 'a release, signed whole\n' > payload.bin
cp payload.bin "$out/payload.bin"
b64 key.pub key.pub.b64
b64 other.pub other.pub.b64

sign() {  # name, secret key, trusted comment, extra options
  minisign -S -s "$2" -m payload.bin -x "$1.minisig" -t "$3" ${4:-} > /dev/null
  b64 "$1.minisig" "$1.sig.b64"
}
sign good key.sec $'timestamp:1700000000\tfile:tailbeacon.zip\tversion:v0.5.2-beta.1'
sign legacy key.sec $'version:0.5.2-beta.1' -l
sign other-key other.sec $'version:0.5.2-beta.1'
sign later key.sec $'version:0.5.3'
sign unversioned key.sec $'timestamp:1700000000\tfile:tailbeacon.zip'
sign running key.sec $'version:0.5.1'
# The good signature with its trusted comment changed after signing.
sed '3s/0\.5\.2-beta\.1/0.5.3/' good.minisig > edited.minisig
b64 edited.minisig edited.sig.b64
