#!/usr/bin/env bash
# Signs a Windows executable with Authenticode, using osslsigncode.
#
#   sign.sh [--password-file FILE] [--name TEXT] [--timestamp URL]
#           CERTIFICATE.p12 INPUT.exe [OUTPUT.exe]
#
# CERTIFICATE.p12 holds the code-signing certificate, its chain and its key
# (PKCS#12, also called .pfx). The password comes from FILE (its whole
# content; osslsigncode drops one trailing line break) or, without
# --password-file, from the environment variable LAUNCHER_SIGN_PASSWORD.
# It is never put on a command line, where every user of the machine could
# read it: osslsigncode gets the name of a file to read it from, a private
# temporary file when it came from the environment, removed on every exit.
# --name is the description that Windows shows in its prompts; --timestamp
# is an RFC 3161 time-stamping server, which keeps the signature valid
# after the certificate expires (it needs the network). Without OUTPUT.exe
# the input is replaced by its signed form; it must not be signed yet.
set -euo pipefail

usage() {
  echo "usage: $0 [--password-file FILE] [--name TEXT] [--timestamp URL] CERTIFICATE.p12 INPUT.exe [OUTPUT.exe]" >&2
  exit 2
}

password_file=""
name=""
timestamp_url=""
while [ $# -gt 0 ]; do
  case "$1" in
    --password-file) [ $# -ge 2 ] || usage; password_file="$2"; shift 2 ;;
    --name) [ $# -ge 2 ] || usage; name="$2"; shift 2 ;;
    --timestamp) [ $# -ge 2 ] || usage; timestamp_url="$2"; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || [ $# -eq 3 ] || usage
certificate="$1"
input="$2"
output="${3:-$2}"
tool="${OSSLSIGNCODE:-osslsigncode}"

[ -f "$certificate" ] || { echo "$0: no certificate file $certificate" >&2; exit 1; }
[ -f "$input" ] || { echo "$0: no file to sign: $input" >&2; exit 1; }

temporary_files=()
cleanup() { [ ${#temporary_files[@]} -eq 0 ] || rm -f -- "${temporary_files[@]}"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "$password_file" ]; then
  if [ -z "${LAUNCHER_SIGN_PASSWORD+set}" ]; then
    echo "$0: give --password-file FILE or set the environment variable LAUNCHER_SIGN_PASSWORD" >&2
    exit 1
  fi
  # umask first: the file is private from the moment it exists.
  password_file="$(umask 077 && mktemp "${TMPDIR:-/tmp}/launcher-sign.XXXXXXXX")"
  temporary_files+=("$password_file")
  # A shell trace (bash -x) would print the expanded password: pause it.
  tracing=""
  case "$-" in *x*) tracing=yes; set +x ;; esac
  printf '%s' "$LAUNCHER_SIGN_PASSWORD" >"$password_file"
  [ -z "$tracing" ] || set -x
fi
[ -r "$password_file" ] || { echo "$0: cannot read the password file $password_file" >&2; exit 1; }
# The signing tool needs nothing from the environment's copy.
unset LAUNCHER_SIGN_PASSWORD

# Signed into a new file beside the output, then moved over it: a failed
# signing leaves no half-written executable behind.
signed="$(mktemp "$(dirname -- "$output")/.signing.XXXXXXXX")"
temporary_files+=("$signed")
rm -f -- "$signed"  # osslsigncode creates its output itself

arguments=(sign -pkcs12 "$certificate" -readpass "$password_file" -h sha256)
[ -z "$name" ] || arguments+=(-n "$name")
[ -z "$timestamp_url" ] || arguments+=(-ts "$timestamp_url")
arguments+=(-in "$input" -out "$signed")

if ! "$tool" "${arguments[@]}" >/dev/null; then
  echo "$0: signing $input failed" >&2
  exit 1
fi
chmod --reference="$input" -- "$signed"
mv -f -- "$signed" "$output"
