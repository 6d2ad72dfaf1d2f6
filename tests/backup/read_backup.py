#!/usr/bin/env python3
"""Opens a backup file on its own, without the application's code: parses
the header, derives the key (PBKDF2-HMAC-SHA256, then HKDF-SHA256), opens
every chunk and lists the records, one line each:

  manifest <manifest JSON>
  item <id> <kind> <sha256 of the item JSON>
  attachment <id> <size> <sha256 of the content>
  end

usage: read_backup.py PASSWORD FILE
Exits 1 when the file does not open or breaks a record rule.
"""
import hashlib
import json
import struct
import sys
import unicodedata

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

LABEL = b"pellum.backup.v1"
CHUNK = 1048576
BOX = CHUNK + 28


def fail(message):
    print(message)
    sys.exit(1)


def plain_stream(data, header, key):
    header_hex = header.hex().encode()
    position = 45
    index = 0
    plain = bytearray()
    while position < len(data):
        remaining = len(data) - position
        if remaining <= 28:
            fail("short chunk")
        final = remaining <= BOX
        box = data[position:position + min(remaining, BOX)]
        aad = b"%s:%s:%d:%d" % (LABEL, header_hex, index, 1 if final else 0)
        try:
            plain += AESGCM(key).decrypt(box[:12], box[12:], aad)
        except InvalidTag:
            fail("chunk %d does not open" % index)
        position += len(box)
        index += 1
    if index == 0:
        fail("no chunk")
    return bytes(plain)


def main():
    password = unicodedata.normalize("NFC", sys.argv[1]).encode()
    data = open(sys.argv[2], "rb").read()
    header = data[:45]
    if header[:8] != b"NUVORABK" or header[8] != 1 or len(header) != 45:
        fail("not a backup")
    iterations = struct.unpack(">I", header[9:13])[0]
    salt = header[13:45]
    stretched = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt,
                           iterations=iterations).derive(password)
    key = HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=LABEL).derive(stretched)
    plain = plain_stream(data, header, key)
    at = 0
    while True:
        if at + 9 > len(plain):
            fail("stream ends inside a frame")
        kind = plain[at]
        length = struct.unpack(">Q", plain[at + 1:at + 9])[0]
        at += 9
        payload = plain[at:at + length]
        if len(payload) != length:
            fail("stream ends inside a record")
        at += length
        if kind == 1:
            print("manifest " + json.dumps(json.loads(payload), sort_keys=True, separators=(",", ":")))
        elif kind == 2:
            item = json.loads(payload)
            print("item %s %s %s" % (item["id"], item["kind"], hashlib.sha256(payload).hexdigest()))
        elif kind == 3:
            print("attachment %s %d %s" % (payload[:36].decode(), length - 36,
                                           hashlib.sha256(payload[36:]).hexdigest()))
        elif kind == 0:
            if length != 0 or at != len(plain):
                fail("bytes after the end record")
            print("end")
            return 0
        else:
            fail("unknown record kind %d" % kind)


if __name__ == "__main__":
    sys.exit(main())
