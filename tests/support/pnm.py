# SPDX-License-Identifier: MIT
"""Reads binary PNM files (P4, P5, P6) for the tests that compare pictures."""


def read_pnm(path):
    """(magic, width, height, maxval, payload) of a binary PNM file, comments skipped."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    wanted = 3 if data[:2] == b"P4" else 4
    while len(fields) < wanted:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1  # the one whitespace byte before the samples
    maxval = int(fields[3]) if wanted == 4 else 1
    return fields[0], int(fields[1]), int(fields[2]), maxval, data[pos:]
