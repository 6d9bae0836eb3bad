"""A skipped entry (here one whose name is ".." and so leaves nothing to write) is passed over
by a seek by its compressed size. A size of 2 GiB or more is taken as a backward seek:
0xFFFFFFE0 lands on the entry's own signature and the walk reads the same entry for ever
(the run never ends); 0x80000000 lands before the start of the file, the seek is refused and
the walk goes on behind the name as if the entry had no data (exit 0, "after" unzipped).
Expected: the size is an unsigned count, the seek goes forward past the end of the file, and
the next read fails with "Error reading ...", exit 2, in no time."""
from _common import sfxlab, show

for size in (0xFFFFFFE0, 0x80000000):
    print("compressed size 0x%08x:" % size)
    show(sfxlab.make_sfx([sfxlab.Entry(b"..", b"", csize=size, crc=0),
                          sfxlab.Entry(b"after", b"a")]), timeout=10)
