#!/bin/sh
# make-relay-certificate.sh KEY CERTIFICATE: a self-signed certificate for a test relay
# on 127.0.0.1 and localhost, valid for two days, with a 2048-bit RSA key in its
# traditional form (PKCS#1). Qt's schannel back end hands a server's key to Windows in a
# PKCS#12 file of its own making, and takes an RSA key only in that form.
set -e
openssl genrsa -traditional -out "$1" 2048 2>/dev/null
openssl req -x509 -key "$1" -days 2 -subj /CN=localhost \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -out "$2"
