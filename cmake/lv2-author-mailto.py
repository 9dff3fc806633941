#!/usr/bin/env python3
"""Makes the maker's e-mail address in a generated LV2 dsp.ttl a mailto: IRI.

The generated description writes the address as it is given for every format
(foaf:mbox <name@example.org>). In Turtle that is a relative IRI, which hosts resolve
against the bundle's folder: lv2info then shows the e-mail as a file path. The VST3
factory wants the bare address, so it is fixed here, in the LV2 description only: an
address without a scheme gets "mailto:" in front. Running it twice changes nothing.

    lv2-author-mailto.py path/to/dsp.ttl
"""
import os
import re
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: lv2-author-mailto.py DSP_TTL")
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # An IRI with a scheme (mailto:, http:, ...) is left as it is.
    fixed = re.sub(r"(foaf:mbox\s*<)([^<>:]+@[^<>:]+)(>)", r"\1mailto:\2\3", text)
    if fixed != text:
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            f.write(fixed)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
