#!/usr/bin/env python3
# Opens a screen cast through the desktop portal (one monitor, no dialog on
# a desktop whose portal picks it) and runs a command with "{fd}" and
# "{node}" in its arguments replaced by the PipeWire remote's descriptor and
# the stream's node: the way any portal client starts GStreamer's pipewiresrc.
# The session lasts as long as this process's bus connection, so it waits
# for the command (and passes an interrupt on to it).
import os
import signal
import subprocess
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
portal = bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")
cast = dbus.Interface(portal, "org.freedesktop.portal.ScreenCast")
loop = GLib.MainLoop()
sender = bus.get_unique_name()[1:].replace(".", "_")
count = 0


def request(method, *args, options):
    global count
    count += 1
    token = "bench%d" % count
    path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender, token)
    answer = {}

    def responded(code, results):
        answer.update(code=int(code), results=results)
        loop.quit()

    bus.add_signal_receiver(responded, "Response", "org.freedesktop.portal.Request",
                            "org.freedesktop.portal.Desktop", path)
    options["handle_token"] = token
    method(*args, options)
    loop.run()
    if answer["code"] != 0:
        sys.exit("the portal answered %d" % answer["code"])
    return answer["results"]


session = request(cast.CreateSession, options={"session_handle_token": "bench"})["session_handle"]
request(cast.SelectSources, session, options={"types": dbus.UInt32(1)})
node = int(request(cast.Start, session, "", options={})["streams"][0][0])
remote = cast.OpenPipeWireRemote(session, {}).take()
command = [a.replace("{node}", str(node)).replace("{fd}", str(remote)) for a in sys.argv[1:]]
child = subprocess.Popen(command, pass_fds=(remote,))
signal.signal(signal.SIGINT, lambda *_: child.send_signal(signal.SIGINT))
signal.signal(signal.SIGTERM, lambda *_: child.send_signal(signal.SIGINT))
sys.exit(child.wait())
