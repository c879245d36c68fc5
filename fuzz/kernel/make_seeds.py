#!/usr/bin/env python3
"""Writes the seed inputs of the kernel fuzz targets into corpus/<target>/."""
import os
import struct

BASE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')


def seed(target, name, data):
    os.makedirs(os.path.join(BASE, target), exist_ok=True)
    with open(os.path.join(BASE, target, name), 'wb') as f:
        f.write(data)


def counted_utf16(text):
    units = text.encode('utf-16-le')
    return struct.pack('<H', len(units) // 2) + units


def bit_array(num_bits, words):
    return struct.pack('<I', num_bits) + b''.join(struct.pack('<I', w) for w in words)


seed('fuzz_string', 'empty', b'\0\0')
seed('fuzz_string', 'ascii', counted_utf16('hello'))
seed('fuzz_string', 'mixed', counted_utf16('A\u00e9\u20ac\U0001F600') + counted_utf16('Maps\\wood.bmp'))
seed('fuzz_string', 'lone_surrogate', struct.pack('<HHHH', 3, 0xD800, ord('x'), 0xDC00))
seed('fuzz_string', 'max', counted_utf16('x' * 512))
seed('fuzz_string', 'too_long', struct.pack('<H', 513) + b'a\0' * 513)

seed('fuzz_bitarray', 'empty', bit_array(0, []))
seed('fuzz_bitarray', '33bits', bit_array(33, [0x201, 1]))
seed('fuzz_bitarray', 'two', bit_array(70, [0xFFFFFFF8, 0xFFFFFFFF, 0x3F]) + bit_array(1, [1]))
seed('fuzz_bitarray', 'huge_count', b'\xff\xff\xff\xff' + b'\0' * 8)

# The first byte picks the order of the reading operations.
seed('fuzz_tfstream', 'obj', b'\x00v 1.5 -2e3 +.5\nvt 0.25 0.75\nf 1/1 2/2 3/3\n# comment\r\n\r\nusemtl wood\n')
seed('fuzz_tfstream', 'numbers', b'\x03  42abc -0 -x +5 1e 1e+x 2.5E-2, 12345678901234567890 1e400 1e-400\n')
seed('fuzz_tfstream', 'lines', b'\x05abc\r\n\r\ndef\n   \nghi\rlast')
