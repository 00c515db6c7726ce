"""Exits 0 when a system-tray host owns the tray of the display's default screen, 1 when none does.

Asks the X server for the owner of the selection _NET_SYSTEM_TRAY_S<screen>, which a tray host
(XEmbed) holds while it runs; libX11 comes with the X libraries that Qt needs anyway.
"""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XGetSelectionOwner.restype = ctypes.c_ulong
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit(2)
selection = x11.XInternAtom(display, b"_NET_SYSTEM_TRAY_S%d" % x11.XDefaultScreen(display), False)
owner = x11.XGetSelectionOwner(display, selection)
x11.XCloseDisplay(display)
sys.exit(0 if owner else 1)
