#!/usr/bin/env bash
# Writes the distributor's key material into its program folder (default: build/bin):
#   Corvane.crt / Corvane.key               the distributor's self-signed certificate and key (0600);
#                                           clients pin Corvane.crt (the distributor copies it to
#                                           the machine-wide data folder at every start)
#   CorvaneClientCA.crt / CorvaneClientCA.key  the CA whose certificates the distributor requires
#                                           of its clients (key 0600)
#   CorvaneClient.crt / CorvaneClient.key   a client certificate of that CA (key 0600)
# With --server-certificate (or --server-certificate-only, which skips the distributor's files)
# it also writes the file manager's HTTPS server certificate:
#   <machine data folder>/Velk/Certificates/ServerCertificate.pfx  (0600) key and self-signed
#                                           certificate, protected by a random pass phrase whose
#                                           stored form goes to VireonixServer/
#                                           ServerCertificatePassPhrase of the common configuration
#                                           (through StoreSecret of the program folder)
# The machine data folder is $VIREONIX_DATA_DIR, else $XDG_DATA_HOME or ~/.local/share. The CA of
# the host service's client certificates is installation data of the host's maker:
# <machine data folder>/Velk/Certificates/HostCACertificate.pem.
# With --data-folder the key set goes into the data folder, <machine data folder>/Velk/HubKeys,
# where every distributor started on that data folder reads it (the viewer's, the server's), and
# the client pair is copied beside it into Velk/, where Hublink reads it first. The set is made
# once: a later call keeps it and only copies the client pair again.
# Existing files are kept unless --force is given. Keys are never committed.
set -euo pipefail

force=0
server_certificate=0
hub=1
folder=""
data_folder=0
for arg in "$@"; do
  case "$arg" in
    --force) force=1 ;;
    --data-folder) data_folder=1 ;;
    --server-certificate) server_certificate=1 ;;
    --server-certificate-only) server_certificate=1; hub=0 ;;
    *) folder="$arg" ;;
  esac
done
bin="$(cd "$(dirname "$0")/.." && pwd)/build/bin"
data="${VIREONIX_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}}"
if [ "$data_folder" -eq 1 ]; then
  [ -z "$folder" ] || bin="$folder"
  folder="$data/Velk/HubKeys"
fi
[ -n "$folder" ] || folder="$bin"
[ -x "$folder/StoreSecret" ] && bin="$folder"
mkdir -p "$folder"
cd "$folder"
umask 077
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
days=825

# The client pair of the data folder's set where Hublink looks first.
install_client_pair() {
  [ "$data_folder" -eq 1 ] || return 0
  install -m 0600 "$folder/CorvaneClient.key" "$data/Velk/CorvaneClient.key"
  install -m 0644 "$folder/CorvaneClient.crt" "$data/Velk/CorvaneClient.crt"
}

install_server_certificate() {
  local certificates="$data/Velk/Certificates"
  local pfx="$certificates/ServerCertificate.pfx"
  if [ "$force" -eq 0 ] && [ -f "$pfx" ]; then
    echo "install-hub-keys: server certificate present in $certificates (use --force to renew)"
    return 0
  fi
  [ -x "$bin/StoreSecret" ] || { echo "install-hub-keys: $bin/StoreSecret is missing" >&2; return 1; }
  mkdir -p "$certificates"
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -subj "/O=Vireonix/CN=Fetchwell" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" -addext "basicConstraints=critical,CA:FALSE" \
    -addext "extendedKeyUsage=serverAuth" \
    -keyout "$tmp/server.key" -out "$tmp/server.crt" 2>/dev/null
  local pass
  pass="$(openssl rand -base64 24)"
  printf '%s\n' "$pass" | openssl pkcs12 -export -inkey "$tmp/server.key" -in "$tmp/server.crt" \
    -name Fetchwell -passout stdin -out "$tmp/ServerCertificate.pfx"
  printf '%s\n' "$pass" | "$bin/StoreSecret" VireonixServer/ServerCertificatePassPhrase
  pass=""
  install -m 0600 "$tmp/ServerCertificate.pfx" "$pfx"
  echo "install-hub-keys: server certificate written to $certificates"
}

if [ "$hub" -eq 0 ]; then
  install_server_certificate
  exit 0
fi

if [ "$force" -eq 0 ] && [ -f Corvane.crt ] && [ -f Corvane.key ] && [ -f CorvaneClientCA.crt ]; then
  echo "install-hub-keys: key material present in $folder (use --force to renew)"
  install_client_pair
  [ "$server_certificate" -eq 0 ] || install_server_certificate
  exit 0
fi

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
install_client_pair
[ "$server_certificate" -eq 0 ] || install_server_certificate
