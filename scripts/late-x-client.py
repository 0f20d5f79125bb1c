#!/usr/bin/env python3
"""Shows what an X server that resets does to a client that is slow to start.

Opens a connection to the display, lets another client (xdpyinfo) come and leave, and only
then sends the connection setup, as a program under emulation may be slow to. It keeps
SIGPIPE's default action, as a C program does. An Xvfb started without -noreset resets when its
last client leaves and closes the connections it has accepted but not yet set up: the setup's
write kills this program by SIGPIPE (the shell shows status 141). With -noreset the connection
is set up.

    Xvfb :97 -screen 0 1024x768x24 [-noreset] &  scripts/late-x-client.py :97
"""
import signal
import socket
import struct
import subprocess
import sys
import time

signal.signal(signal.SIGPIPE, signal.SIG_DFL)
display = sys.argv[1]
connection = socket.socket(socket.AF_UNIX)
connection.connect("/tmp/.X11-unix/X" + display.lstrip(":").split(".")[0])
subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(0.3)

# Little-endian, protocol 11.0, no authorisation: the server answers 1 (set up) or 0 (refused).
setup = struct.pack("<cxHHHHxx", b"l", 11, 0, 0, 0)
try:
    connection.sendall(setup)
    reply = connection.recv(8)
except ConnectionResetError as error:
    print(f"closed by the server: {error.strerror}")
    sys.exit(1)
if not reply:
    print("closed by the server")
    sys.exit(1)
print("set up" if reply[:1] == b"\x01" else "refused (the display wants authorisation)")
