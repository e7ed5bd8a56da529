#!/usr/bin/env bash
# Writes the distributor's key material into its program folder (default: build/bin):
#   Corvane.crt / Corvane.key               the distributor's self-signed certificate and key (0600);
#                                           clients pin Corvane.crt (the distributor copies it to
#                                           the machine-wide data folder at every start)
#   CorvaneClientCA.crt / CorvaneClientCA.key  the CA whose certificates the distributor requires
#                                           of its clients (key 0600)
#   CorvaneClient.crt / CorvaneClient.key   a client certificate of that CA (key 0600)
# Existing files are kept unless --force is given. Keys are never committed.
set -euo pipefail

force=0
folder=""
for arg in "$@"; do
  case "$arg" in
    --force) force=1 ;;
    *) folder="$arg" ;;
  esac
done
[ -n "$folder" ] || folder="$(cd "$(dirname "$0")/.." && pwd)/build/bin"
mkdir -p "$folder"
cd "$folder"

if [ "$force" -eq 0 ] && [ -f Corvane.crt ] && [ -f Corvane.key ] && [ -f CorvaneClientCA.crt ]; then
  echo "install-hub-keys: key material present in $folder (use --force to renew)"
  exit 0
fi

umask 077
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
days=825

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -subj "/O=Vireonix/CN=VireonixHub" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" -addext "basicConstraints=critical,CA:FALSE" \
  -addext "extendedKeyUsage=serverAuth" \
  -keyout "$tmp/Corvane.key" -out "$tmp/Corvane.crt" 2>/dev/null

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -subj "/O=Vireonix/CN=Vireonix Client CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$tmp/CorvaneClientCA.key" -out "$tmp/CorvaneClientCA.crt" 2>/dev/null

openssl req -new -newkey rsa:2048 -nodes -sha256 -subj "/O=Vireonix/CN=Vireonix Client" \
  -keyout "$tmp/CorvaneClient.key" -out "$tmp/CorvaneClient.csr" 2>/dev/null
printf 'basicConstraints=critical,CA:FALSE\nextendedKeyUsage=clientAuth\nkeyUsage=critical,digitalSignature,keyEncipherment\n' \
  > "$tmp/client.ext"
openssl x509 -req -in "$tmp/CorvaneClient.csr" -CA "$tmp/CorvaneClientCA.crt" -CAkey "$tmp/CorvaneClientCA.key" \
  -CAcreateserial -days "$days" -sha256 -extfile "$tmp/client.ext" -out "$tmp/CorvaneClient.crt" 2>/dev/null

for f in Corvane.crt Corvane.key CorvaneClientCA.crt CorvaneClientCA.key CorvaneClient.crt CorvaneClient.key; do
  install -m 0600 "$tmp/$f" "$f"
done
chmod 0644 Corvane.crt CorvaneClientCA.crt CorvaneClient.crt
echo "install-hub-keys: key material written to $folder"
