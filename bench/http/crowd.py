#!/usr/bin/env python3
"""Hostile crowd and a normal client, for bench/http/crowd.sh.

  crowd.py attack PORT IDLE SLOW NEVER_READING TARGET [SLOW_BODY]
      Keeps IDLE connections open that send nothing, SLOW ones that send a
      request head one byte a second, NEVER_READING ones that ask for TARGET
      again and again and never read, and SLOW_BODY ones that send a whole
      head with "Content-Length: 1000000000" and then a body byte every 4 s;
      each one the server closes is opened again. Prints how many it holds
      every second; runs until killed.

  crowd.py client PORT SECONDS TARGET...
      A normal client: one request at a time for SECONDS, alternating between
      a new connection per request and one kept-alive connection, cycling
      through the targets. Prints "requests failures p50 p99 max" (ms).
"""
import resource
import selectors
import socket
import sys
import time


def raise_descriptor_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def attack(port, idle, slow, never_reading, target, slow_body=0):
    raise_descriptor_limit()
    sel = selectors.DefaultSelector()
    head = f"GET {target} HTTP/1.1\r\nHost: localhost\r\nX-Slow: ".encode()
    greedy = f"GET {target} HTTP/1.1\r\nHost: localhost\r\n\r\n".encode() * 64
    body_head = f"POST {target} HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000000000\r\n\r\n".encode()
    counts = {"idle": 0, "slow": 0, "never": 0, "body": 0}
    reopened = 0

    def open_one(kind):
        s = socket.socket()
        s.setblocking(False)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        state = {"kind": kind, "sent": 0, "sock": s}
        sel.register(s, selectors.EVENT_WRITE, state)
        counts[kind] += 1

    def close_one(state):
        nonlocal reopened
        sel.unregister(state["sock"])
        state["sock"].close()
        counts[state["kind"]] -= 1
        reopened += 1
        open_one(state["kind"])

    for kind, n in (("never", never_reading), ("slow", slow), ("body", slow_body), ("idle", idle)):
        for _ in range(n):
            open_one(kind)

    next_drip = time.monotonic() + 1
    next_body_drip = time.monotonic() + 4
    next_report = time.monotonic() + 1
    while True:
        for key, events in sel.select(timeout=0.05):
            state = key.data
            s = state["sock"]
            try:
                if events & selectors.EVENT_READ:
                    # Only a close (or a reset) is ever read: replies stay unread.
                    if s.recv(1, socket.MSG_PEEK) == b"":
                        close_one(state)
                    elif state["kind"] != "never":
                        s.recv(65536)
                    continue
                if events & selectors.EVENT_WRITE:
                    if state["kind"] == "never" and state["sent"] == 0:
                        s.send(greedy)
                        state["sent"] = 1
                    if state["kind"] == "body" and state["sent"] == 0:
                        s.send(body_head)
                        state["sent"] = 1
                    sel.modify(s, selectors.EVENT_READ, state)
            except (ConnectionError, OSError):
                close_one(state)
        now = time.monotonic()
        if now >= next_drip:
            next_drip = now + 1
            for key in list(sel.get_map().values()):
                state = key.data
                if state["kind"] != "slow":
                    continue
                try:
                    i = state["sent"]
                    state["sock"].send(head[i:i + 1] if i < len(head) else b"a")
                    state["sent"] = i + 1
                except (BlockingIOError, ConnectionError, OSError):
                    pass
        if now >= next_body_drip:
            next_body_drip = now + 4
            for key in list(sel.get_map().values()):
                state = key.data
                if state["kind"] == "body":
                    try:
                        state["sock"].send(b"b")
                    except (BlockingIOError, ConnectionError, OSError):
                        pass
        if now >= next_report:
            next_report = now + 1
            print(f"holding idle {counts['idle']} slow {counts['slow']} never-reading {counts['never']} "
                  f"slow-body {counts['body']}, "
                  f"reopened {reopened}", flush=True)


def read_reply(s):
    """Reads one reply (Content-Length or chunked); returns the status."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.split(b"\r\n")
    status = int(lines[0].split()[1])
    fields = {l.split(b":", 1)[0].strip().lower(): l.split(b":", 1)[1].strip() for l in lines[1:]}
    if b"content-length" in fields:
        need = int(fields[b"content-length"])
        while len(rest) < need:
            chunk = s.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            rest += chunk
        return status
    while not rest.endswith(b"\r\n0\r\n\r\n") and rest != b"0\r\n\r\n":
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        rest += chunk
    return status


def client(port, seconds, targets):
    latencies, failures = [], 0
    kept = None
    end = time.monotonic() + seconds
    i = 0
    while time.monotonic() < end:
        target = targets[i % len(targets)]
        use_kept = i % 2 == 1
        i += 1
        start = time.monotonic()
        for attempt in (1, 2):
            try:
                if use_kept and kept is None:
                    kept = socket.create_connection(("127.0.0.1", port), timeout=10)
                s = kept if use_kept else socket.create_connection(("127.0.0.1", port), timeout=10)
                s.sendall(f"GET {target} HTTP/1.1\r\nHost: localhost\r\n\r\n".encode())
                if read_reply(s) not in (200, 404):
                    failures += 1
                if not use_kept:
                    s.close()
                break
            except (ConnectionError, OSError):
                # A kept-alive connection that the server closed is opened
                # again, as a browser does; the time that costs is counted.
                if use_kept and attempt == 1:
                    kept = None
                    continue
                failures += 1
        latencies.append((time.monotonic() - start) * 1000)
        time.sleep(0.005)
    latencies.sort()
    pick = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))]
    print(f"{len(latencies)} {failures} {pick(0.5):.3f} {pick(0.99):.3f} {latencies[-1]:.3f}")


if __name__ == "__main__":
    if sys.argv[1] == "attack":
        attack(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6],
               int(sys.argv[7]) if len(sys.argv) > 7 else 0)
    else:
        client(int(sys.argv[2]), float(sys.argv[3]), sys.argv[4:])
