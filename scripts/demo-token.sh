#!/usr/bin/env bash
# Makes (once) a SoftHSM2 token holding the lab signer's key and certificate,
# the demo's stand-in for a smart card: usage  demo-token.sh TOKEN_DIR PKI_DIR
# Prints the SOFTHSM2_CONF to use. The demo PIN is no secret: it is printed
# for the user, and passed on the tools' command lines here. The programs reach it
# among the modules configured with p11-kit (SoftHSM's is), like any token of the system.
set -euo pipefail
token_dir=$(realpath -m "$1")
pki_dir=$(realpath -m "$2")
label="Velmora Demo Token"
pin="${VELMORA_DEMO_PIN:-123456}"
module=/usr/lib/softhsm/libsofthsm2.so

mkdir -p "$token_dir/tokens"
conf="$token_dir/softhsm2.conf"
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' \
  "$token_dir" >"$conf"
export SOFTHSM2_CONF="$conf"

# A token made from another PKI (the lab's was made anew) is made again.
fingerprint=$(openssl x509 -in "$pki_dir/signer.pem" -noout -fingerprint -sha256)
if [ "$(cat "$token_dir/made-from" 2>/dev/null || true)" != "$fingerprint" ]; then
  rm -rf "$token_dir/tokens" && mkdir -p "$token_dir/tokens"
  softhsm2-util --init-token --free --label "$label" --so-pin "$(openssl rand -hex 8)" \
    --pin "$pin" >/dev/null
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  openssl pkey -in "$pki_dir/signer.key.pem" -outform DER -out "$work/key.der"
  openssl pkey -in "$pki_dir/signer.key.pem" -pubout -outform DER -out "$work/pub.der"
  openssl x509 -in "$pki_dir/signer.pem" -outform DER -out "$work/cert.der"
  for object in "key.der privkey" "pub.der pubkey" "cert.der cert"; do
    set -- $object
    if ! pkcs11-tool --module "$module" --login --pin "$pin" --id 51 --label "demo signer" \
        --write-object "$work/$1" --type "$2" >"$work/tool.log" 2>&1; then
      echo "could not put $2 on the demo token:" >&2
      cat "$work/tool.log" >&2
      exit 1
    fi
  done
  echo "$fingerprint" >"$token_dir/made-from"
fi
echo "$conf"
