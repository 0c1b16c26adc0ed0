#!/usr/bin/python3
# A real FTP server for tests: pyftpdlib on 127.0.0.1 at a port the system
# picks (printed on the first line of standard output), serving a folder of
# the test's, one user, every command line it receives appended to a log.
# --refuse CMD or CMD:ARG answers that command with 550 instead of running
# it (for CDUP, ARG names the folder it is sent from), so a test can have a
# real server fail one step on cue. --refuse-data NAME:CODE answers the STOR
# of a file named NAME with CODE once its first data has arrived, and ends
# its data connection, as a server does whose disk fills up. --success
# CMD:CODE answers a command that went well with CODE instead of the usual
# 2xx (CDUP:200, RFC 959's own reply). --disk-bytes N serves the folder
# from a tmpfs of that size in a mount namespace of the server's own, so a
# test meets a real full disk; an upload left incomplete is removed, as
# servers are commonly set up to do. --limit ends the server after that many
# seconds whatever happens, so a test that loses it never leaves it running.
import argparse
import ctypes
import logging
import os
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

ap = argparse.ArgumentParser()
ap.add_argument('--root', required=True)
ap.add_argument('--user', required=True)
ap.add_argument('--password', required=True)
ap.add_argument('--log', required=True)
ap.add_argument('--refuse', action='append', default=[])
ap.add_argument('--refuse-data', action='append', default=[])
ap.add_argument('--success', action='append', default=[])
ap.add_argument('--disk-bytes', type=int, default=0)
ap.add_argument('--limit', type=int, default=300)
args = ap.parse_args()

signal.signal(signal.SIGALRM, lambda *_: os._exit(3))
signal.alarm(args.limit)
logging.basicConfig(level=logging.CRITICAL)



def confine(root, size):
    """Mounts a tmpfs of size bytes on root, seen by this process alone."""
    libc = ctypes.CDLL(None, use_errno=True)
    CLONE_NEWNS, CLONE_NEWUSER = 0x20000, 0x10000000
    MS_REC, MS_PRIVATE = 0x4000, 0x40000
    uid, gid = os.getuid(), os.getgid()
    if libc.unshare(CLONE_NEWNS) != 0:
        if libc.unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0:
            sys.exit('error: no mount namespace: ' + os.strerror(ctypes.get_errno()))
        for name, text in (('setgroups', 'deny'), ('uid_map', '0 %d 1' % uid), ('gid_map', '0 %d 1' % gid)):
            with open('/proc/self/' + name, 'w') as f:
                f.write(text)
    if (libc.mount(b'none', b'/', None, MS_REC | MS_PRIVATE, None) != 0 or
            libc.mount(b'tmpfs', root.encode(), b'tmpfs', 0, b'size=%d,mode=0777' % size) != 0):
        sys.exit('error: no tmpfs: ' + os.strerror(ctypes.get_errno()))


if args.disk_bytes:
    try:
        confine(args.root, args.disk_bytes)
    except SystemExit as e:
        print(e, flush=True)
        raise

refusals = [r.partition(':')[::2] for r in args.refuse]
refuse_data = dict(r.rpartition(':')[::2] for r in args.refuse_data)
success = dict(r.partition(':')[::2] for r in args.success)
warn = logging.getLogger('pyftpdlib').warning


class RefusingDTPHandler(DTPHandler):
    def handle_read(self):
        super().handle_read()
        if self._closed or self.file_obj is None or self.tot_bytes_received == 0:
            return
        code = refuse_data.get(os.path.basename(self.file_obj.name))
        if code:
            self._resp = (code + ' Refused during the transfer.', warn)
            self.close()

    handle_read_event = handle_read


class LoggingHandler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        with open(args.log, 'a', encoding='utf-8', errors='replace') as f:
            f.write(line + '\n')
        for rcmd, rarg in refusals:
            if cmd != rcmd:
                continue
            here = os.path.basename(self.fs.cwd.rstrip('/'))
            if not rarg or arg == rarg or (cmd == 'CDUP' and here == rarg):
                self.respond('550 Refused.')
                return
        super().pre_process_command(line, cmd, arg)

    def on_incomplete_file_received(self, file):
        if args.disk_bytes:
            os.remove(file)

    def process_command(self, cmd, *args, **kwargs):
        code = success.get(cmd)
        if not code:
            return super().process_command(cmd, *args, **kwargs)
        respond = self.respond

        def recode(resp, *a, **kw):
            if resp[:1] == '2':
                resp = code + resp[3:]
            respond(resp, *a, **kw)
        self.respond = recode
        try:
            return super().process_command(cmd, *args, **kwargs)
        finally:
            del self.respond


authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm='elradfmwMT')
LoggingHandler.authorizer = authorizer
LoggingHandler.dtp_handler = RefusingDTPHandler
LoggingHandler.banner = 'test server ready'
# A refused log-in is answered at once: tests try several on purpose.
LoggingHandler.auth_failed_timeout = 0
server = FTPServer(('127.0.0.1', 0), LoggingHandler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
