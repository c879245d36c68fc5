"""The local message channel to Orvana PRO: frames, the socket's place and a
conversation that advances without blocking (docs/livelink-protocol.md)."""

import errno
import os
import shlex
import socket
import stat
import struct
import subprocess
import time

SERVICE = "Orvana PRO"
TOPIC = "LiveLink"
SOCKET_NAME = "Orvana_PRO.LiveLink.sock"
MAX_SOCKET_PATH = 107

INITIATE, EXECUTE, ACK, TERMINATE = 1, 2, 3, 4
NEGATIVE, POSITIVE, BUSY = 0, 1, 2
MAX_FRAME = 65536


def frame(kind, ident, payload=b""):
    return struct.pack("<IBI", 5 + len(payload), kind, ident) + payload


def _private_folder(path):
    try:
        info = os.lstat(path)
    except OSError:
        return False
    return (stat.S_ISDIR(info.st_mode) and info.st_uid == os.geteuid()
            and stat.S_IMODE(info.st_mode) & 0o077 == 0)


def socket_path():
    """Where the program listens: $XDG_RUNTIME_DIR when it is a private
    folder of this user, else /tmp/orvana-pro-<uid>."""
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/"):
        candidate = os.path.join(runtime, SOCKET_NAME)
        if len(candidate) <= MAX_SOCKET_PATH and _private_folder(runtime):
            return candidate
    return os.path.join("/tmp", "orvana-pro-%d" % os.geteuid(), SOCKET_NAME)


def start_command():
    """The program to start when no socket answers: $ORVANA_PRO_PROGRAM
    (a command line) or OVStudio, always with --livelink."""
    line = os.environ.get("ORVANA_PRO_PROGRAM", "").strip()
    return (shlex.split(line) if line else ["OVStudio"]) + ["--livelink"]


class Conversation:
    """initiate, [setlink("Blender")], [texturize("<path>")], then the wait
    for the answer. step() never blocks; it returns True once `outcome`
    is set: ("positive"|"negative"|"error", text)."""

    def __init__(self, request_path, connect_timeout=30.0):
        self.request_path = request_path
        self.connect_timeout = connect_timeout
        self.sock = None
        self.process = None
        self.started_at = time.monotonic()
        self.refused_at = None
        self.state = "connect"
        self.buffer = b""
        self.outcome = None

    # -- helpers ----------------------------------------------------------
    def _finish(self, kind, text):
        self.outcome = (kind, text)
        self.state = "done"
        if self.sock is not None:
            self.sock.close()
            self.sock = None
        return True

    def _send(self, kind, ident, payload=b""):
        self.sock.setblocking(True)
        try:
            self.sock.sendall(frame(kind, ident, payload))
        finally:
            self.sock.setblocking(False)

    def _try_connect(self):
        path = socket_path()
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(path)
        except OSError as e:
            s.close()
            if e.errno not in (errno.ENOENT, errno.ECONNREFUSED):
                raise
            return None
        # The server must be this user's process.
        creds = s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
        _pid, uid, _gid = struct.unpack("3i", creds)
        if uid != os.geteuid():
            s.close()
            raise OSError("the socket %s belongs to another user" % path)
        s.setblocking(False)
        return s

    def _frames(self):
        """Complete frames received so far; None when the program closed."""
        closed = False
        while True:
            try:
                chunk = self.sock.recv(65536)
            except BlockingIOError:
                break
            except OSError:
                closed = True
                break
            if not chunk:
                closed = True
                break
            self.buffer += chunk
        out = []
        while len(self.buffer) >= 4:
            (length,) = struct.unpack_from("<I", self.buffer)
            if length < 5 or length > MAX_FRAME:
                return None
            if len(self.buffer) < 4 + length:
                break
            kind, ident = struct.unpack_from("<BI", self.buffer, 4)
            out.append((kind, ident, self.buffer[9:4 + length]))
            self.buffer = self.buffer[4 + length:]
        if closed:
            out.append(None)
        return out

    # -- the conversation -------------------------------------------------
    def step(self):
        if self.state == "done":
            return True
        try:
            return self._step()
        except OSError as e:
            return self._finish("error", "The link to Orvana PRO failed: %s." % e)

    def _step(self):
        if self.state == "connect":
            self.sock = self._try_connect()
            if self.sock is None:
                if self.process is None:
                    try:
                        self.process = subprocess.Popen(start_command(), stdin=subprocess.DEVNULL,
                                                        start_new_session=True)
                    except OSError as e:
                        return self._finish("error", "Orvana PRO could not be started: %s." % e)
                elif self.process.poll() is not None:
                    return self._finish("error", "Orvana PRO ended before it answered (exit status %d)."
                                        % self.process.returncode)
                if time.monotonic() - self.started_at > self.connect_timeout:
                    return self._finish("error", "Orvana PRO did not answer in time.")
                return False
            self._send(INITIATE, 1, SERVICE.encode() + b"\0" + TOPIC.encode())
            self.state = "initiate"
            return False
        frames = self._frames()
        if frames is None:
            return self._finish("error", "Orvana PRO sent a malformed message.")
        for f in frames:
            if f is None:
                if self.state == "initiate":
                    # A program that is just ending its previous link closes
                    # the connection too, and goes away: try again for a
                    # few seconds before calling it busy.
                    now = time.monotonic()
                    self.refused_at = self.refused_at or now
                    if now - self.refused_at < 3.0:
                        self.sock.close()
                        self.sock, self.buffer, self.state = None, b"", "connect"
                        return False
                    return self._finish("error", "Orvana PRO is busy: close its project or its other "
                                        "link, then send again.")
                return self._finish("error", "Orvana PRO ended the link without an answer.")
            kind, ident, payload = f
            if kind == TERMINATE:
                return self._finish("error", "Orvana PRO ended the link without an answer.")
            if kind != ACK or len(payload) != 1:
                continue
            status = payload[0]
            if self.state == "initiate" and ident == 1:
                if status != POSITIVE:
                    return self._finish("error", "Orvana PRO refused the conversation.")
                self._send(EXECUTE, 2, b'[setlink("Blender")]')
                self.state = "setlink"
            elif self.state == "setlink" and ident == 2:
                if status != POSITIVE:
                    return self._finish("error", "Orvana PRO has no Blender link installed.")
                command = '[texturize("%s")]' % self.request_path
                self._send(EXECUTE, 3, command.encode("utf-8"))
                self.state = "texturize"
            elif self.state == "texturize" and ident == 3:
                if status == POSITIVE:
                    return self._finish("positive", "")
                if status == BUSY:
                    return self._finish("error", "Orvana PRO is busy with another request.")
                return self._finish("negative", "Orvana PRO did not send a result back.")
        return False

    def wait(self, timeout):
        """Synchronous wait for background mode, where timers never fire."""
        deadline = time.monotonic() + timeout
        while not self.step():
            if time.monotonic() > deadline:
                return self._finish("error", "No answer from Orvana PRO within %d seconds." % timeout)
            if self.sock is not None:
                import select
                select.select([self.sock], [], [], 0.1)
            else:
                time.sleep(0.05)
        return True
