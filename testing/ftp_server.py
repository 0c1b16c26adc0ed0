#!/usr/bin/python3
# A real FTP server for tests: pyftpdlib on 127.0.0.1 at a port the system
# picks (printed on the first line of standard output), serving a folder of
# the test's, one user, every command line it receives appended to a log.
# --refuse CMD or CMD:ARG answers that command with 550 instead of running
# it (for CDUP, ARG names the folder it is sent from), so a test can have a
# real server fail one step on cue. --limit ends the server after that many
# seconds whatever happens, so a test that loses it never leaves it running.
import argparse
import logging
import os
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

ap = argparse.ArgumentParser()
ap.add_argument('--root', required=True)
ap.add_argument('--user', required=True)
ap.add_argument('--password', required=True)
ap.add_argument('--log', required=True)
ap.add_argument('--refuse', action='append', default=[])
ap.add_argument('--limit', type=int, default=300)
args = ap.parse_args()

signal.signal(signal.SIGALRM, lambda *_: os._exit(3))
signal.alarm(args.limit)
logging.basicConfig(level=logging.CRITICAL)

refusals = [r.partition(':')[::2] for r in args.refuse]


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


authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm='elradfmwMT')
LoggingHandler.authorizer = authorizer
LoggingHandler.banner = 'test server ready'
# A refused log-in is answered at once: tests try several on purpose.
LoggingHandler.auth_failed_timeout = 0
server = FTPServer(('127.0.0.1', 0), LoggingHandler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
