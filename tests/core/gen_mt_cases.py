#!/usr/bin/python3
"""Reference states for MersenneTwister_test.cpp's key-array rows.

Python's random.seed(n) for an int n seeds its MT19937 by the key-array
algorithm from the 32-bit words of n, lowest first (n = 0 gives the key {0}).
The first draw regenerates the state; getstate() then shows the 624 words.
Run with /usr/bin/python3 and paste the output into the table.
"""
import random

INDICES = (0, 1, 226, 227, 396, 397, 623)


def key_words(length, salt):
    # Same words as keyOf() in the test.
    return [(0x9E3779B9 * (i + 1) + salt) & 0xFFFFFFFF for i in range(length)]


def regenerated_state(key):
    n = sum(w << (32 * i) for i, w in enumerate(key))
    assert not key or key[-1] != 0, "a zero top word would shorten Python's key"
    r = random.Random()
    r.seed(n)
    r.getrandbits(32)
    return r.getstate()[1][:624]


CASES = [
    ("empty key", 0, 0),
    ("one word", 1, 7),
    ("four words", 4, 0x123),
    ("ten words cycle", 10, 99),
    ("624 words", 624, 5),
    ("1000 words", 1000, 12345),
]

for name, length, salt in CASES:
    state = regenerated_state(key_words(length, salt))
    words = ", ".join("0x%08xUL" % state[i] for i in INDICES)
    print('        {"%s", %d, 0x%xUL, {%s}},' % (name, length, salt, words))
