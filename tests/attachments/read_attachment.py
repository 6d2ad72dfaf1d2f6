#!/usr/bin/env python3
"""Opens an encrypted attachment file on its own, without the application's
code: derives the attachment key, checks the stored length, opens every
chunk and prints the SHA-256 of the plain content.

usage: read_attachment.py DATA_KEY_HEX ATTACHMENT_ID PLAIN_SIZE FILE
Exits 1 when the file does not open.
"""
import hashlib
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

LABEL = b"pellum.attachment.v1"
CHUNK = 1048576
OVERHEAD = 28


def main():
    data_key = bytes.fromhex(sys.argv[1])
    attachment_id = sys.argv[2].encode()
    size = int(sys.argv[3])
    stored = open(sys.argv[4], "rb").read()
    count = max(1, -(-size // CHUNK))
    if len(stored) != size + OVERHEAD * count:
        print("wrong length")
        return 1
    key = HKDF(algorithm=hashes.SHA256(), length=32, salt=None,
               info=LABEL + b":" + attachment_id).derive(data_key)
    digest = hashlib.sha256()
    offset = 0
    for index in range(count):
        plain_length = CHUNK if index + 1 < count else size - (count - 1) * CHUNK
        box = stored[offset:offset + plain_length + OVERHEAD]
        offset += len(box)
        aad = b"%s:%s:%d:%d" % (LABEL, attachment_id, index, count)
        try:
            digest.update(AESGCM(key).decrypt(box[:12], box[12:], aad))
        except InvalidTag:
            print("decryption failed")
            return 1
    print(digest.hexdigest())
    return 0


if __name__ == "__main__":
    sys.exit(main())
