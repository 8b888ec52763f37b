#!/usr/bin/env python3
"""An independent host for lumet-sim: standard library only, frames packed here from the
packet layout (little-endian length and checksum, big-endian payload values), images encoded
with the transfer run-length code. Usage: sim_client.py PATH_TO_LUMET_SIM"""

import os
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HOST, PRINTER = ord("H"), ord("M")


def frame(ref, command, sub, data=b"", sender=HOST, dest=PRINTER):
    total = sender + dest + ref + command + sub + len(data) + sum(data)
    check = ~total & 0xFFFF
    return bytes([sender, dest, ref, command, sub]) + struct.pack("<H", len(data)) + data + \
        struct.pack("<H", check)


def pstr(s):
    b = s.encode()
    return bytes([len(b)]) + b


def preal(x):
    return bytes([1 if x < 0 else 0]) + struct.pack(">I", round(abs(x) * 10000) & 0xFFFFFFFF)


class Reader:
    def __init__(self, data):
        self.d, self.i = data, 0

    def take(self, n):
        out = self.d[self.i:self.i + n]
        self.i += n
        return out

    def byte(self):
        return self.take(1)[0]

    def word(self):
        return struct.unpack(">H", self.take(2))[0]

    def dword(self):
        return struct.unpack(">I", self.take(4))[0]

    def string(self):
        return self.take(self.byte()).decode()

    def real(self):
        sign = self.byte()
        v = self.dword() / 10000.0
        return -v if sign else v


class Host:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.ref = 0
        self.buf = b""

    def read_frame(self, timeout):
        """One reply frame, or None when nothing complete arrives in time."""
        end = time.monotonic() + timeout
        while True:
            if len(self.buf) >= 9:
                n = struct.unpack("<H", self.buf[5:7])[0]
                if len(self.buf) >= 9 + n:
                    f, self.buf = self.buf[:9 + n], self.buf[9 + n:]
                    return f
            left = end - time.monotonic()
            if left <= 0:
                return None
            r, _, _ = select.select([self.sock], [], [], left)
            if r:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return None
                self.buf += chunk

    def request(self, command, sub, data=b""):
        self.ref = self.ref % 253 + 1
        self.sock.sendall(frame(self.ref, command, ord(sub), data))
        f = self.read_frame(5)
        assert f is not None, "no reply to command %d" % command
        n = struct.unpack("<H", f[5:7])[0]
        s, d, ref, cmd, sc = f[:5]
        body = f[7:7 + n]
        assert (s, d, ref, cmd, sc) == (PRINTER, HOST, self.ref, command, ord(sub)), f[:7]
        total = s + d + ref + cmd + sc + n + sum(body)
        assert struct.unpack("<H", f[7 + n:])[0] == ~total & 0xFFFF, "bad reply checksum"
        return body

    def status(self):
        r = Reader(self.request(4, "?"))
        st = r.byte()
        jobs = {}
        for _ in range(3):
            jid = r.dword()
            jobs.setdefault(jid, r.byte())
        return st, jobs


def encode_rows(rows):
    """Transfer code: runs (1 v n5..n0) and literals (0 p6..p0), never across a row."""
    out = bytearray()
    for row in rows:
        x, w = 0, len(row)
        while x < w:
            seg = row[x:x + 7]
            if len(seg) == 7 and len(set(seg)) > 1:
                out.append(sum(p << (6 - i) for i, p in enumerate(seg)))
                x += 7
                continue
            v, n = row[x], 0
            while x + n < w and row[x + n] == v and n < 63:
                n += 1
            out.append(0x80 | (v << 6) | n)
            x += n
    return bytes(out)


def read_png(path):
    """Width, height, bit depth and rows of 0/1 (1 = black) of a 1-bit grey or palette PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    i, idat, palette = 8, b"", None
    while i < len(data):
        n = struct.unpack(">I", data[i:i + 4])[0]
        kind, body = data[i + 4:i + 8], data[i + 8:i + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            palette = [tuple(body[j:j + 3]) for j in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        i += 12 + n
    assert depth == 1, "bit depth %d" % depth
    raw = zlib.decompress(idat)
    stride = (w + 7) // 8
    rows, prev, pos = [], bytes(stride), 0
    for _ in range(h):
        ftype, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for k in range(stride):
            a = line[k - 1] if k else 0
            b, c = prev[k], prev[k - 1] if k else 0
            if ftype == 1:
                line[k] = (line[k] + a) & 0xFF
            elif ftype == 2:
                line[k] = (line[k] + b) & 0xFF
            elif ftype == 3:
                line[k] = (line[k] + (a + b) // 2) & 0xFF
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[k] = (line[k] + pred) & 0xFF
        prev = bytes(line)
        bits = [(line[x // 8] >> (7 - x % 8)) & 1 for x in range(w)]
        if ctype == 3:
            bits = [1 if sum(palette[b]) < 384 else 0 for b in bits]
        elif ctype == 0:
            bits = [1 - b for b in bits]  # grey: 0 is black
        else:
            raise AssertionError("colour type %d" % ctype)
        rows.append(bits)
    return w, h, rows


def main():
    sim = sys.argv[1]
    out = tempfile.mkdtemp(prefix="simclient")
    proc = subprocess.Popen([sim, "--listen", "127.0.0.1:0", "--out", out, "--print-ms", "300",
                             "--serial", "SIMFT01"], stdout=subprocess.PIPE, text=True)
    try:
        first = proc.stdout.readline().strip()
        assert first.startswith("listening on 127.0.0.1:"), first
        port = int(first.rsplit(":", 1)[1])
        host = Host(port)

        # Version, then identity with the host's own FTDI serial.
        assert struct.unpack(">H", host.request(2, " "))[0] == 1
        r = Reader(host.request(1, " ", pstr("PYHOST")))
        ident = [r.string() for _ in range(5)] + [r.word(), r.word(), r.word(), r.dword()]
        assert ident[0] == "sVirtual" and ident[1] == "Virtual", ident
        assert ident[4] == "PYHOST", ident
        assert ident[5:] == [1, 3, 1, 0], ident

        # Settings with two copies: 32 fields as the host sends them.
        cfg = bytes(6) + preal(0) + bytes([0]) + preal(1.5) + preal(-2.25) + preal(0) + \
            preal(0) + bytes([0]) + preal(0) + struct.pack(">H", 0) + preal(0) + bytes([1]) + \
            struct.pack(">H", 1) + bytes([0]) + preal(0) + bytes([0]) + preal(0) + bytes([0]) + \
            preal(0) + bytes([0]) + struct.pack(">HH", 2, 0) + preal(0) + preal(71) + \
            bytes([0, 0]) + pstr("")
        assert host.request(5, "!", cfg) == b""

        # A job: 45 x 13 pixels with a diagonal, a frame corner and a solid block.
        w, h, job = 45, 13, 31337
        rows = [[1 if (x == y or (x > 30 and y > 8) or (x * 3 + y) % 11 == 0) else 0
                 for x in range(w)] for y in range(h)]
        stream = encode_rows(rows)
        chunks = -(-len(stream) // 4076)
        assert host.request(3, "I", struct.pack(">HHIHI", w, h, len(stream), chunks, job)) == b""
        for k in range(chunks):
            part = stream[k * 4080:(k + 1) * 4080]
            assert host.request(3, "C", struct.pack(">I", k) + part) == b""
        assert host.request(3, "E") == b""
        assert host.request(10, "!") == b""
        st, jobs = host.status()
        assert st == 1 and jobs.get(job) == 1, (st, jobs)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            st, jobs = host.status()
            if jobs.get(job) == 2:
                break
            time.sleep(0.1)
        assert st == 0 and jobs.get(job) == 2, (st, jobs)
        pw, ph, png = read_png(os.path.join(out, "%d.png" % job))
        assert (pw, ph) == (w, h), (pw, ph)
        assert png == rows, "printed image differs from the job"
        r = Reader(host.request(1, " ", pstr("")))
        for _ in range(5):
            r.string()
        r.word(), r.word(), r.word(), r.dword(), r.byte(), r.real(), r.word(), r.byte()
        r.word(), r.word()
        assert r.dword() == 2, "prints counter"

        # A frame with a wrong checksum gets no reply; the next good one does.
        bad = bytearray(frame(99, 2, ord(" ")))
        bad[-1] ^= 0x5A
        host.sock.sendall(bytes(bad))
        assert host.read_frame(0.8) is None, "a corrupted frame was answered"
        assert struct.unpack(">H", host.request(2, " "))[0] == 1
        host.sock.close()

        proc.send_signal(signal.SIGTERM)
        assert proc.wait(10) == 0, "exit status %s" % proc.returncode
        print("sim client: all checks passed")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        for name in os.listdir(out):
            p = os.path.join(out, name)
            if os.path.isfile(p):
                os.remove(p)
        for root, dirs, files in os.walk(out, topdown=False):
            for f in files:
                os.remove(os.path.join(root, f))
            for d in dirs:
                os.rmdir(os.path.join(root, d))
        os.rmdir(out)


if __name__ == "__main__":
    main()
