#!/usr/bin/python3
# A stand-in for the desktop's file-chooser portal (org.freedesktop.portal.FileChooser) on
# the session bus. SaveFile answers as the user would: with the file named in the answer
# file, or cancelled when that file says "cancel". Each request is logged as one JSON line.
import json
import sys
import urllib.parse

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
answer_file, log_file, ready_file = sys.argv[1], sys.argv[2], sys.argv[3]
bus = dbus.SessionBus()
FILE_CHOOSER = 'org.freedesktop.portal.FileChooser'


def respond(sender, path, code, results):
    # Sent to the caller alone, as the portal does: a toolkit listens for its requests'
    # answers without a match rule on the bus.
    message = dbus.lowlevel.SignalMessage(path, 'org.freedesktop.portal.Request', 'Response')
    message.set_destination(sender)
    message.append(dbus.UInt32(code), dbus.Dictionary(results, signature='sv'), signature='ua{sv}')
    bus.send_message(message)


class Portal(dbus.service.Object):
    count = 0

    @dbus.service.method(FILE_CHOOSER, in_signature='ssa{sv}', out_signature='o', sender_keyword='sender')
    def SaveFile(self, parent, title, options, sender=None):
        Portal.count += 1
        token = str(options.get('handle_token', 'request%d' % Portal.count))
        path = '/org/freedesktop/portal/desktop/request/%s/%s' % (sender[1:].replace('.', '_'), token)
        folder = bytes(options.get('current_folder', b'')).rstrip(b'\0').decode()
        answer = open(answer_file).read().strip()
        with open(log_file, 'a') as log:
            log.write(json.dumps({'title': str(title), 'current_name': str(options.get('current_name', '')),
                                  'current_folder': folder, 'answer': answer}) + '\n')
        if answer == 'cancel':
            # With an empty list of files: GTK 4.8 reads the list without checking that
            # the answer holds one.
            results = {'uris': dbus.Array([], signature='s')}
        else:
            results = {'uris': dbus.Array(['file://' + urllib.parse.quote(answer)], signature='s')}
        GLib.idle_add(lambda: respond(sender, path, 1 if answer == 'cancel' else 0, results) and False)
        return dbus.ObjectPath(path)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if interface == FILE_CHOOSER and name == 'version':
            return dbus.UInt32(3)
        raise dbus.exceptions.DBusException('no such property', name='org.freedesktop.DBus.Error.UnknownProperty')

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return {'version': dbus.UInt32(3)} if interface == FILE_CHOOSER else {}


name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus)
Portal(bus, '/org/freedesktop/portal/desktop')
open(ready_file, 'w').close()
GLib.MainLoop().run()
