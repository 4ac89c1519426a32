#!/usr/bin/env bash
# Runs a command with a test certificate trusted as the system's own: the
# system trust bundle with the certificate added is bound over the bundle in a
# mount namespace of the command's own. Nothing outside that namespace sees
# it, and nothing is left to undo however the command ends; the programs it
# runs need no trust switch. Needs root (or sudo); the command runs as the
# caller. The command's exit status is this script's.
#   scripts/with-test-trust.sh <certificate.pem> <command> [args...]
set -euo pipefail
if [[ $# -lt 2 ]]; then
  echo "usage: $0 <certificate.pem> <command> [args...]" >&2
  exit 2
fi
cert=$1
shift
system_bundle=/etc/ssl/certs/ca-certificates.crt  # what GnuTLS and OpenSSL read as the system's
bundle=$(mktemp "${TMPDIR:-/tmp}/talmo-trust-XXXXXX.crt")
trap 'rm -f "$bundle"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cat "$system_bundle" "$cert" >"$bundle"
chmod 0644 "$bundle"

as_caller=()
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo --preserve-env)
  as_caller=(setpriv "--reuid=$(id -u)" "--regid=$(id -g)" --init-groups --)
fi
"${sudo[@]}" unshare --mount --propagation private -- \
  sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' "$bundle" "$system_bundle" \
  "${as_caller[@]}" "$@"
