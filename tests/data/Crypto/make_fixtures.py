#!/usr/bin/python3
"""Makes the encrypted-package fixtures: a small plain workbook (several 4096-byte segments once
zipped) and twins of it with Agile encryption, each checked against msoffcrypto-tool's decryption.
The installed msoffcrypto-tool cannot encrypt, so the twins are encrypted here with the published
Agile scheme and wrapped in a minimal compound file.
Run from this folder: /usr/bin/python3 make_fixtures.py"""
import base64
import hashlib
import io
import random
import struct

import msoffcrypto
import xlsxwriter
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from cfb import compound_file

PASSWORD = "Pässwörd 1"

rng = random.Random(21)


def make_plain():
    wb = xlsxwriter.Workbook("plain.xlsx")
    ws = wb.add_worksheet("Data")
    ws.write(0, 0, "Species")
    ws.write(0, 1, "Cover")
    for r in range(1, 600):
        ws.write(r, 0, "Taxon %08x" % rng.getrandbits(32))
        ws.write(r, 1, rng.random())
    wb.close()


def rbytes(n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def aes_cbc(key, iv, data):
    data = data + b"\0" * (-len(data) % 16)
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return enc.update(data) + enc.finalize()


def fit(data, n):
    return data[:n] + b"\x36" * (n - len(data))


def agile_encrypt(plain, password, hash_name, key_bits, spin):
    h = {"SHA1": hashlib.sha1, "SHA256": hashlib.sha256, "SHA512": hashlib.sha512}[hash_name]
    hash_size = h().digest_size
    key_bytes = key_bits // 8
    data_salt, pw_salt = rbytes(16), rbytes(16)
    secret = rbytes(key_bytes)
    it = h(pw_salt + password.encode("utf-16-le")).digest()
    for i in range(spin):
        it = h(struct.pack("<I", i) + it).digest()

    def pw_key(block):
        return fit(h(it + block).digest(), key_bytes)

    verifier = rbytes(16)
    enc_input = aes_cbc(pw_key(bytes.fromhex("fea7d2763b4b9e79")), pw_salt, verifier)
    enc_value = aes_cbc(pw_key(bytes.fromhex("d7aa0f6d3061344e")), pw_salt, h(verifier).digest())
    enc_key = aes_cbc(pw_key(bytes.fromhex("146e0be7abacd0d6")), pw_salt, secret)

    package = struct.pack("<Q", len(plain))
    for i in range(0, len(plain), 4096):
        iv = h(data_salt + struct.pack("<I", i // 4096)).digest()[:16]
        package += aes_cbc(secret, iv, plain[i:i + 4096])

    b64 = lambda b: base64.b64encode(b).decode()
    params = ('saltSize="16" blockSize="16" keyBits="%d" hashSize="%d" cipherAlgorithm="AES" '
              'cipherChaining="ChainingModeCBC" hashAlgorithm="%s"' % (key_bits, hash_size, hash_name))
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
           '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
           'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           '<keyData %s saltValue="%s"/>'
           '<dataIntegrity encryptedHmacKey="%s" encryptedHmacValue="%s"/>'
           '<keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           '<p:encryptedKey spinCount="%d" %s saltValue="%s" encryptedVerifierHashInput="%s" '
           'encryptedVerifierHashValue="%s" encryptedKeyValue="%s"/>'
           '</keyEncryptor></keyEncryptors></encryption>'
           % (params, b64(data_salt), b64(rbytes(hash_size)), b64(rbytes(hash_size)), spin, params,
              b64(pw_salt), b64(enc_input), b64(enc_value), b64(enc_key)))
    info = struct.pack("<HHI", 4, 4, 0x40) + xml.encode()
    # Kept out of the mini stream: whitespace after the root element pads it to 4096 bytes.
    info += b" " * (4096 - len(info))
    return compound_file([("EncryptionInfo", info), ("EncryptedPackage", package)])


def check(name, plain):
    f = msoffcrypto.OfficeFile(open(name, "rb"))
    f.load_key(password=PASSWORD)
    out = io.BytesIO()
    f.decrypt(out)
    assert out.getvalue() == plain, name


make_plain()
plain = open("plain.xlsx", "rb").read()
for name, hash_name, bits in (("agile-sha512.xlsx", "SHA512", 256), ("agile-sha1.xlsx", "SHA1", 128)):
    open(name, "wb").write(agile_encrypt(plain, PASSWORD, hash_name, bits, 10000))
    check(name, plain)
