#!/usr/bin/env python3
"""Writes the manual page (section 1) of moonwhisper-convert from its --help text, so the two
always list the same options.

    help2man.py CONVERTER VERSION OUTPUT.1[.gz]

The help text's layout is read as it is written: the usage lines, a description up to the
first heading, headings ending in ':' at the left margin, options indented by two spaces with
their explanation from column 24 (continued on lines indented further), other indented lines
as text, and paragraphs at the left margin (between option groups or at the end) as text of
the section they are in.
"""
import gzip
import re
import subprocess
import sys


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def option_term(term):
    # "-o, --output FILE" -> bold option names, italic arguments
    parts = []
    for alternative in term.split(", "):
        words = alternative.split(" ", 1)
        name = "\\fB" + roff(words[0]) + "\\fR"
        if len(words) > 1:
            name += " \\fI" + roff(words[1]) + "\\fR"
        parts.append(name)
    return ", ".join(parts)


def main():
    converter, version, output = sys.argv[1:4]
    help_text = subprocess.run([converter, "--help"], check=True, capture_output=True, text=True).stdout
    lines = help_text.rstrip("\n").split("\n")

    out = ['.TH MOONWHISPER\\-CONVERT 1 "" "MOONWHISPER %s" "User Commands"' % version,
           ".SH NAME",
           "moonwhisper\\-convert \\- write the notes sung or beatboxed in an audio file as MIDI",
           ".SH SYNOPSIS"]
    i = 0
    while i < len(lines) and lines[i].strip():
        usage = re.sub(r"^(usage:)?\s*moonwhisper-convert\s*", "", lines[i])
        out += [".br" if i else ".nh", "\\fBmoonwhisper\\-convert\\fR " + roff(usage)]
        i += 1

    out.append(".SH DESCRIPTION")
    paragraph = []
    while i < len(lines) and not re.match(r"^\S.*:$", lines[i]):
        if lines[i].strip():
            paragraph.append(roff(lines[i].strip()))
        elif paragraph:
            out += paragraph + [".PP"]
            paragraph = []
        i += 1
    out += paragraph

    first_heading = True
    in_text = False
    while i < len(lines):
        line = lines[i]
        i += 1
        was_text, in_text = in_text, False
        # A heading ends in ':' and the lines under it are indented.
        heading = re.match(r"^(\S.*):$", line)
        if heading and i < len(lines) and lines[i].startswith("  "):
            out.append(".SH OPTIONS" if first_heading else ".SS " + roff(heading.group(1)[0].upper() + heading.group(1)[1:]))
            first_heading = False
            continue
        if not line.strip():
            continue
        if line.startswith("  -"):
            # The explanation starts in column 24, or on the next line after a long option.
            split = len(line) > 24 and line[23] == " " and line[24] != " "
            term, explanation = (line[:24].strip(), line[24:].strip()) if split else (line.strip(), "")
            out += [".TP", option_term(term)]
            if explanation:
                out.append(roff(explanation))
            continue
        if re.match(r"^\s{3,}\S", line):
            out.append(roff(line.strip()))
            continue
        if line.startswith("  "):
            # Text under the options: one paragraph for consecutive lines.
            if not was_text:
                out.append(".PP")
            out.append(roff(line.strip()))
            in_text = True
            continue
        # Unindented prose between option groups: a paragraph of the section it is in.
        if not was_text:
            out.append(".PP")
        out.append(roff(line.strip()))
        in_text = True

    out += [".SH SEE ALSO", "The README of MOONWHISPER, which describes the plug-in and the converter at length."]
    text = "\n".join(out) + "\n"
    if output.endswith(".gz"):
        with open(output, "wb") as f:
            with gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
                z.write(text.encode())
    else:
        with open(output, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
