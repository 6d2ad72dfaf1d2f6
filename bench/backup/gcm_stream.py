#!/usr/bin/env python3
# The backup benchmark's baseline cipher: a stream sealed with AES-256-GCM in
# 1 MiB chunks under a key derived by PBKDF2-SHA256 (600 000 rounds) from the
# password in the environment variable PELLUM_BENCH_BACKUP_PASSWORD.
#   gcm_stream.py seal OUT   standard input sealed into OUT (fsynced), then
#                            OUT read back and every chunk opened (verified)
#   gcm_stream.py open IN    IN opened to standard output
# Each chunk is its 4-byte length, then the sealed bytes (tag included); its
# nonce and its associated data are its index.
import hashlib
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

CHUNK = 1 << 20
SALT = b"pellum-bench-backup-salt"


def key():
    password = os.environ["PELLUM_BENCH_BACKUP_PASSWORD"].encode()
    return AESGCM(hashlib.pbkdf2_hmac("sha256", password, SALT, 600_000, 32))


def nonce(index):
    return index.to_bytes(12, "big")


def chunks(stream):
    while True:
        head = stream.read(4)
        if not head:
            return
        (length,) = struct.unpack(">I", head)
        yield stream.read(length)


def open_all(aead, stream, sink):
    for index, sealed in enumerate(chunks(stream)):
        plain = aead.decrypt(nonce(index), sealed, struct.pack(">Q", index))
        if sink:
            sink.write(plain)


def seal(path):
    aead = key()
    source = sys.stdin.buffer
    with open(path, "wb") as out:
        index = 0
        block = source.read(CHUNK)
        while block:
            sealed = aead.encrypt(nonce(index), block, struct.pack(">Q", index))
            out.write(struct.pack(">I", len(sealed)))
            out.write(sealed)
            index += 1
            block = source.read(CHUNK)
        out.flush()
        os.fsync(out.fileno())
    with open(path, "rb") as back:
        open_all(aead, back, None)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("seal", "open"):
        sys.exit("usage: gcm_stream.py seal OUT | open IN")
    if sys.argv[1] == "seal":
        seal(sys.argv[2])
    else:
        with open(sys.argv[2], "rb") as stream:
            open_all(key(), stream, sys.stdout.buffer)


if __name__ == "__main__":
    main()
