#!/usr/bin/env python3
"""POP3 servers that dovecot cannot be, one listener per mode on 127.0.0.1.

usage: pop3_stub.py DIR   (writes DIR/stub.ports: "stub-MODE port" lines)

spa          STLS, then SASL NTLM only; NTLMv2 checked here (user spa, password pw-spa)
nostls       USER/PASS without STLS (user plain, password pw-plain)
close        closes the connection after its greeting
silent       never says anything
noplus       a greeting without +OK
endless      a greeting line that never ends
unterminated a UIDL list without its "." line, then the connection closes
baduidl      a UIDL list whose numbers go backwards
slow         one byte a second
hugeheader   a mail whose header block is 200 KiB long
untrusted    implicit TLS with a certificate of a CA nobody trusts
wrongname    implicit TLS with a trusted certificate for another name
"""
import base64, hashlib, hmac, os, socket, ssl, struct, sys, threading, time

DIR = sys.argv[1]
MAILS = [
    ("stub-1", "From: one@example.org\r\nTo: you@localhost\r\nSubject: first\r\n"),
    ("stub-2", "From: two@example.org\r\nTo: you@localhost\r\nSubject: =?UTF-8?B?0J/RgNC40LLQtdGC?=\r\n"),
]
USERS = {"spa": "pw-spa", "plain": "pw-plain"}


def md4(data):
    """RFC 1320; hashlib here has no md4."""
    def f(x, y, z): return (x & y) | (~x & z)
    def g(x, y, z): return (x & y) | (x & z) | (y & z)
    def h(x, y, z): return x ^ y ^ z
    def rol(v, s): v &= 0xFFFFFFFF; return ((v << s) | (v >> (32 - s))) & 0xFFFFFFFF
    msg = data + b"\x80" + b"\x00" * ((55 - len(data)) % 64) + struct.pack("<Q", len(data) * 8)
    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    for i in range(0, len(msg), 64):
        x = struct.unpack("<16I", msg[i:i + 64])
        aa, bb, cc, dd = a, b, c, d
        for k in range(16):
            s = (3, 7, 11, 19)[k % 4]
            if k % 4 == 0: a = rol(a + f(b, c, d) + x[k], s)
            elif k % 4 == 1: d = rol(d + f(a, b, c) + x[k], s)
            elif k % 4 == 2: c = rol(c + f(d, a, b) + x[k], s)
            else: b = rol(b + f(c, d, a) + x[k], s)
        for n, k in enumerate((0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)):
            s = (3, 5, 9, 13)[n % 4]
            v = x[k] + 0x5A827999
            if n % 4 == 0: a = rol(a + g(b, c, d) + v, s)
            elif n % 4 == 1: d = rol(d + g(a, b, c) + v, s)
            elif n % 4 == 2: c = rol(c + g(d, a, b) + v, s)
            else: b = rol(b + g(c, d, a) + v, s)
        for n, k in enumerate((0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)):
            s = (3, 9, 11, 15)[n % 4]
            v = x[k] + 0x6ED9EBA1
            if n % 4 == 0: a = rol(a + h(b, c, d) + v, s)
            elif n % 4 == 1: d = rol(d + h(a, b, c) + v, s)
            elif n % 4 == 2: c = rol(c + h(d, a, b) + v, s)
            else: b = rol(b + h(c, d, a) + v, s)
        a, b, c, d = (a + aa) & 0xFFFFFFFF, (b + bb) & 0xFFFFFFFF, (c + cc) & 0xFFFFFFFF, (d + dd) & 0xFFFFFFFF
    return struct.pack("<4I", a, b, c, d)


assert md4(b"abc").hex() == "a448017aaf21d8525fc10ae87aa6729d"


def hmac_md5(key, data):
    return hmac.new(key, data, hashlib.md5).digest()


def challenge_message(server_challenge):
    name = "STUB".encode("utf-16-le")
    info = (struct.pack("<HH", 2, len(name)) + name + struct.pack("<HH", 1, len(name)) + name +
            struct.pack("<HHQ", 7, 8, 132000000000000000) + struct.pack("<HH", 0, 0))
    flags = 0x00000001 | 0x00000200 | 0x00080000 | 0x00800000 | 0x00020000
    header = (b"NTLMSSP\x00" + struct.pack("<I", 2) + struct.pack("<HHI", len(name), len(name), 48) +
              struct.pack("<I", flags) + server_challenge + b"\x00" * 8 +
              struct.pack("<HHI", len(info), len(info), 48 + len(name)))
    return header + name + info


def field(msg, at):
    length, _, offset = struct.unpack("<HHI", msg[at:at + 8])
    if offset + length > len(msg):
        raise ValueError("field past the message")
    return msg[offset:offset + length]


def check_authenticate(msg, server_challenge):
    """The user when the NTLMv2 proof matches his password, else None."""
    if msg[:8] != b"NTLMSSP\x00" or struct.unpack("<I", msg[8:12])[0] != 3:
        return None
    nt = field(msg, 20)
    domain = field(msg, 28).decode("utf-16-le")
    user = field(msg, 36).decode("utf-16-le")
    if len(nt) < 48 or user not in USERS:
        return None
    key = hmac_md5(md4(USERS[user].encode("utf-16-le")), (user.upper() + domain).encode("utf-16-le"))
    proof = hmac_md5(key, server_challenge + nt[16:])
    return user if hmac.compare_digest(proof, nt[:16]) else None


class Client:
    def __init__(self, sock, mode, contexts):
        self.sock, self.mode, self.contexts = sock, mode, contexts
        self.buf = b""

    def send(self, text):
        self.sock.sendall(text.encode("latin-1") if isinstance(text, str) else text)

    def line(self):
        while b"\n" not in self.buf:
            data = self.sock.recv(4096)
            if not data:
                raise EOFError
            self.buf += data
            if len(self.buf) > 65536:
                raise EOFError
        line, self.buf = self.buf.split(b"\n", 1)
        return line.rstrip(b"\r").decode("latin-1")

    def run(self):
        m = self.mode
        if m in ("untrusted", "wrongname"):
            self.sock = self.contexts[m].wrap_socket(self.sock, server_side=True)
        if m == "silent":
            while self.sock.recv(4096):
                pass
            return
        if m == "slow":
            for ch in "+OK slow server ready\r\n" * 100:
                self.send(ch)
                time.sleep(1)
            return
        if m == "noplus":
            self.send("HELLO this is not POP3\r\n")
            self.line()
            return
        if m == "endless":
            self.send("+OK ")
            while True:
                self.send("a" * 4096)
        self.send("+OK stub %s ready\r\n" % m)
        if m == "close":
            return
        self.session()

    def capa(self, tls):
        caps = ["UIDL", "TOP"]
        if self.mode == "spa":
            caps += ["SASL NTLM"] if tls else ["STLS"]
        else:
            caps += ["USER"]
        self.send("+OK\r\n" + "".join(c + "\r\n" for c in caps) + ".\r\n")

    def session(self):
        tls, user = self.mode in ("untrusted", "wrongname"), None
        while True:
            words = self.line().split(" ")
            cmd = words[0].upper()
            if cmd == "CAPA":
                self.capa(tls)
            elif cmd == "STLS" and self.mode == "spa" and not tls:
                self.send("+OK begin TLS\r\n")
                self.sock = self.contexts["localhost"].wrap_socket(self.sock, server_side=True)
                self.buf, tls = b"", True
            elif cmd == "AUTH" and len(words) == 2 and words[1].upper() == "NTLM" and self.mode == "spa" and tls:
                self.send("+ \r\n")
                negotiate = base64.b64decode(self.line())
                if negotiate[:8] != b"NTLMSSP\x00":
                    self.send("-ERR not NTLM\r\n")
                    continue
                server_challenge = os.urandom(8)
                self.send("+ " + base64.b64encode(challenge_message(server_challenge)).decode() + "\r\n")
                answer = self.line()
                try:
                    user = check_authenticate(base64.b64decode(answer), server_challenge)
                except (ValueError, UnicodeDecodeError):
                    user = None
                self.send("+OK logged in\r\n" if user else "-ERR [AUTH] authentication failed\r\n")
            elif cmd == "USER" and self.mode != "spa":
                pending = words[1] if len(words) > 1 else ""
                self.send("+OK\r\n")
            elif cmd == "PASS" and self.mode != "spa":
                ok = USERS.get(pending) == " ".join(words[1:]) or self.mode not in ("nostls",)
                user = pending if ok else None
                self.send("+OK logged in\r\n" if ok else "-ERR [AUTH] authentication failed\r\n")
            elif cmd == "STAT" and user:
                self.send("+OK %d %d\r\n" % (len(MAILS), sum(len(h) for _, h in MAILS)))
            elif cmd == "UIDL" and user:
                if self.mode == "unterminated":
                    self.send("+OK\r\n1 stub-1\r\n")
                    return
                if self.mode == "baduidl":
                    self.send("+OK\r\n2 stub-2\r\n1 stub-1\r\n.\r\n")
                    continue
                self.send("+OK\r\n" + "".join("%d %s\r\n" % (i + 1, u) for i, (u, _) in enumerate(MAILS)) + ".\r\n")
            elif cmd == "TOP" and user and len(words) == 3 and words[1].isdigit() and 1 <= int(words[1]) <= len(MAILS):
                filler = "".join("X-Filler-%05d: %s\r\n" % (i, "f" * 80) for i in range(2200)) \
                    if self.mode == "hugeheader" and words[1] == "2" else ""
                self.send("+OK\r\n" + MAILS[int(words[1]) - 1][1] + filler + "\r\n.\r\n")
            elif cmd == "QUIT":
                self.send("+OK bye\r\n")
                return
            else:
                self.send("-ERR unknown command\r\n")


def serve(listener, mode, contexts):
    while True:
        sock, _ = listener.accept()
        def run(sock=sock):
            c = Client(sock, mode, contexts)
            try:
                c.run()
            except (EOFError, OSError, ssl.SSLError, ValueError):
                pass
            finally:
                try:
                    c.sock.close()
                except OSError:
                    pass
        threading.Thread(target=run, daemon=True).start()


def context(name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(os.path.join(DIR, name + ".crt"), os.path.join(DIR, name + ".key"))
    return ctx


def main():
    contexts = {"localhost": context("localhost"), "untrusted": context("rogue-localhost"),
                "wrongname": context("wrongname")}
    lines = []
    for mode in ("spa", "nostls", "close", "silent", "noplus", "endless", "unterminated", "baduidl", "slow",
                 "untrusted", "wrongname", "hugeheader"):
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        threading.Thread(target=serve, args=(listener, mode, contexts), daemon=True).start()
        lines.append("stub-%s %d\n" % (mode, listener.getsockname()[1]))
    tmp = os.path.join(DIR, "stub.ports.tmp")
    with open(tmp, "w") as f:
        f.writelines(lines)
    os.rename(tmp, os.path.join(DIR, "stub.ports"))
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
