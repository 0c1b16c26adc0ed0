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
# 2xx (CDUP:200, RFC 959's own reply). --limit ends the server after that many
# seconds whatever happens, so a test that loses it never leaves it running.
import argparse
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
ap.add_argument('--limit', type=int, default=300)
args = ap.parse_args()

signal.signal(signal.SIGALRM, lambda *_: os._exit(3))
signal.alarm(args.limit)
logging.basicConfig(level=logging.CRITICAL)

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
