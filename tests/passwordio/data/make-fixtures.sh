#!/bin/sh
# Rebuilds the binary migration payloads from their text form.
set -e
cd "$(dirname "$0")"
for f in two-codes part-2-of-3; do
  protoc --encode=MigrationPayload migration.proto < "$f.txtpb" > "$f.bin"
done

# QR images: one migration QR (part 2 of 3), two otpauth codes side by side
# (one of them rotated), in the formats the import reads. Each is checked
# with zbarimg, a reader of its own.
A='otpauth://totp/GitHub:ada?secret=JBSWY3DPEHPK3PXP&issuer=GitHub'
B='otpauth://totp/Bank:bob?secret=GEZDGNBVGY3TQOJQ&issuer=Bank'
M="otpauth-migration://offline?data=$(base64 -w0 part-2-of-3.bin | sed 's/+/%2B/g; s/\//%2F/g; s/=/%3D/g')"
qrencode -s 8 -m 4 -o /tmp/qr-a.png "$A"
qrencode -s 8 -m 4 -o /tmp/qr-b.png "$B"
qrencode -s 8 -m 4 -o qr-migration.png "$M"
convert /tmp/qr-b.png -rotate 90 /tmp/qr-b-rotated.png
convert /tmp/qr-a.png /tmp/qr-b-rotated.png +append -background white qr-two.png
convert qr-two.png -quality 90 qr-two.jpg
convert qr-two.png -compress lzw qr-two.tiff
convert qr-two.png -define tiff:endian=msb -compress lzw qr-two-be.tiff
convert qr-two.png -quality 90 qr-two.webp
convert qr-two.png qr-two.gif
convert qr-two.png BMP3:qr-two.bmp
convert qr-migration.png -rotate 30 -background white -quality 92 qr-migration-rotated.jpg
convert -size 64x48 xc:white qr-none.png
rm -f /tmp/qr-a.png /tmp/qr-b.png /tmp/qr-b-rotated.png
for f in qr-two.png qr-two.jpg qr-two.tiff qr-two-be.tiff qr-two.webp qr-two.gif qr-two.bmp; do
  [ "$(zbarimg -q --raw "$f" | sort | tr '\n' ' ')" = "$(printf '%s\n%s\n' "$B" "$A" | sort | tr '\n' ' ')" ] || { echo "zbarimg disagrees on $f" >&2; exit 1; }
done
[ "$(zbarimg -q --raw qr-migration.png)" = "$M" ] || { echo "zbarimg disagrees on qr-migration.png" >&2; exit 1; }
[ "$(zbarimg -q --raw qr-migration-rotated.jpg)" = "$M" ] || { echo "zbarimg disagrees on qr-migration-rotated.jpg" >&2; exit 1; }
