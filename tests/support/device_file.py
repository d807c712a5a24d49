# SPDX-License-Identifier: MIT
"""What a device file (its INI text) says each source offers, read straight
from the file so that front-end tests compare against the file and not
against the code under test."""
import configparser
from dataclasses import dataclass
from typing import List

# The sources in the order front ends list them, and where each one's values
# stand in a device file.
_SOURCES = [
    # korval name, enable key, resolutions, modes, size key (or the film unit's area)
    ("platen", "EnablePlaten", "ResolutionList_Platen", "ScanMode_Platen", "ScanSize_Platen"),
    ("adf", "EnableADF", "ResolutionList_ADF", "ScanMode_ADF", "ScanSize_ADF"),
    ("duplex", "EnableDuplex", "ResolutionList_ADF", "ScanMode_ADF", "ScanSize_ADF_W"),
    ("film", "EnableFAU", "ResolutionList_FAU", "ScanMode_FAU", "PreviewArea_FAU"),
]


@dataclass
class Source:
    name: str               # platen, adf, duplex, film
    resolutions: List[int]  # in the file's order
    modes: List[int]        # mode codes 0..4, 16-bit ones only with Support_48BPP
    width_mm: float
    height_mm: float


def values(ini_path):
    """key -> list of value strings."""
    ini = configparser.ConfigParser()
    ini.optionxform = str
    with open(ini_path, encoding="utf-8") as f:
        ini.read_string(f.read())
    return {key: value.split(":", 1)[1].split(",") for section in ini.sections() for key, value in ini[section].items()}


def product(ini_path):
    return values(ini_path)["ProductName"][0].strip('"')


def sources(ini_path):
    """The enabled sources of the device file, in front-end order."""
    found = values(ini_path)
    deep = found.get("Support_48BPP", ["0"])[0] == "1"
    enabled = lambda key, default="0": found.get(key, [default])[0] == "1"
    result = []
    for name, enable, resolutions, modes, size in _SOURCES:
        if not enabled(enable, "1" if name == "platen" else "0") or (name == "duplex" and not enabled("EnableADF")):
            continue
        numbers = [float(v) for v in found[size]]
        width, height = (numbers[2] - numbers[0], numbers[3] - numbers[1]) if len(numbers) == 4 else numbers
        result.append(Source(name, [int(r) for r in found[resolutions]],
                             [int(m) for m in found[modes] if deep or int(m) < 3], width, height))
    return result
