"""Makes one static face of a variable font: inter_static_face.py SOURCE WEIGHT VENDOR OUTPUT.

Every axis is pinned where the font's named instance of that weight has it, and the face keeps
that instance's family and style names. The vendor is written into the face so that a font
database that also holds the installed variable font keeps the two apart.
"""
import sys

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer


def main(source, weight, vendor, output):
    font = TTFont(source, recalcTimestamp=False)
    weight = float(weight)
    location = next((dict(instance.coordinates) for instance in font["fvar"].instances
                     if instance.coordinates.get("wght") == weight), None)
    if location is None:
        sys.exit(f"{source} has no named instance at weight {weight:g}")
    # The variable font's outlines carry no overlap flags; set, they would make FreeType
    # rasterise every glyph oversampled and draw them differently.
    face = instancer.instantiateVariableFont(font, location, updateFontNames=True,
                                             overlap=instancer.OverlapMode.KEEP_AND_DONT_SET_FLAGS)
    face["OS/2"].achVendID = vendor
    face.save(output)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
