#!/usr/bin/env python3
"""Prints a saved state block as the string the LV2 wrapper stores under StateString: the
byte count, a dot, then the bytes six bits per character, least significant first.

    lv2-state-string.py STATE_FILE
"""
import sys

data = open(sys.argv[1], "rb").read()
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(data, "little")
chars = (len(data) * 8 + 5) // 6
print(f"{len(data)}." + "".join(alphabet[(bits >> (6 * i)) & 63] for i in range(chars)))
