# SPDX-License-Identifier: MIT
"""Prints, relative to the prefix given, the directory under it where this
interpreter looks for modules: the first such entry of sys.path (Debian's
/usr/lib/python3/dist-packages for /usr, /usr/local/lib/python3.X/dist-packages
for /usr/local), else the purelib directory of its prefix scheme
(lib/python3.X/site-packages, for PYTHONPATH)."""
import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
for entry in sys.path:
    entry = os.path.normpath(entry) if entry else ""
    if (os.path.basename(entry) in ("site-packages", "dist-packages") and
            entry.startswith(prefix + os.sep) and
            not entry.startswith(os.path.join(prefix, "local") + os.sep)):
        print(os.path.relpath(entry, prefix))
        break
else:
    scheme = "posix_prefix" if "posix_prefix" in sysconfig.get_scheme_names() else None
    purelib = sysconfig.get_path("purelib", scheme, vars={"base": prefix, "platbase": prefix})
    print(os.path.relpath(purelib, prefix) if purelib.startswith(prefix + os.sep)
          else os.path.join("lib", "python3", "site-packages"))
