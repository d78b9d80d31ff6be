"""A headless LibreOffice of the oracle scripts' own, driven through UNO over a named pipe."""
import os
import subprocess
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


class OfficeSession:
    """Starts soffice with a profile of its own (a shared one would hand our requests to another
    user's running office) and connects to it; `desktop` loads documents, `close` ends it."""

    def __init__(self, name, profile=None):
        self.profile = profile or tempfile.mkdtemp(prefix="lo-%s-" % name)
        self.pipe = "tabulo_%s_%d" % (name, os.getpid())
        self.proc = subprocess.Popen(
            ["soffice", "--headless", "--invisible", "--norestore", "--nologo",
             "-env:UserInstallation=file://" + self.profile,
             "--accept=pipe,name=%s;urp;" % self.pipe],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        # A first start builds the profile: minutes on a busy machine.
        for _ in range(600):
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe)
                break
            except Exception:
                time.sleep(0.5)
        else:
            self.proc.kill()
            raise RuntimeError("LibreOffice did not start")
        self.desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)

    def load_hidden(self, path):
        return self.desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                                 (prop("Hidden", True),))

    def close(self):
        try:
            self.desktop.terminate()
        except Exception:
            pass
        self.proc.wait(timeout=60)


def ref(row, col):
    """The A1 name of a 0-based cell of the first 26 columns."""
    return "%s%d" % (chr(ord("A") + col), row + 1)


def norm(value):
    """A cell's number as the dump writes it: whole numbers without a fraction."""
    if isinstance(value, float) and value == int(value):
        return str(int(value))
    return str(value)
