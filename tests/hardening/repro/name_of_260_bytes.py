"""An entry whose name is exactly 260 bytes (one component) is dropped without a word: the
run writes the other entries and ends with exit 0 and "1 file(s) unzipped successfully".
Expected: the path C:\\OUT\\ + 260 characters is longer than 259, so the entry fails with
"Can't create output file: ..." (as names of 253 to 259 bytes do) and the run ends with 2.
The name is lost where the parts that could lead outside the folder are dropped: a first
component of 260 bytes is taken for one that does not fit."""
from _common import sfxlab, show

show(sfxlab.make_sfx([sfxlab.Entry(b"q" * 260, b"lost"), sfxlab.Entry(b"after.txt", b"kept")]))
