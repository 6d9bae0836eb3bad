"""Unattended (-auto), the password dialog answered Cancel: nothing is unzipped, the dialog
closes, and the program ends with exit 0, the code of a successful run. Expected: 1, the code
of a cancelled run (as for Cancel at the overwrite question), so that a caller of the
unattended program can tell that nothing was unzipped."""
from _common import sfxlab, show

exe = sfxlab.make_sfx([sfxlab.Entry(b"a.txt", b"alpha", flags=1, password=b"pw")],
                      flags=sfxlab.SFX_PASSWORD)
show(exe, script="click 2\n")
