#!/usr/bin/env python3
"""A bot with one fault, chosen by the name it is started under (the test
links this file under each name): every fault a bot author is likely to make
once. Otherwise it answers each tick with a move that changes nothing."""
import os
import signal
import socket
import sys
import time

fault = os.path.basename(sys.argv[0])
if fault == "stdout-speaker":
    # Speaks the protocol where the arena does not listen.
    print("NAME broken", flush=True)
    time.sleep(30)
if fault == "stdout-flood":
    sys.stdout.write("log line of a chatty bot\n" * 250_000)
    sys.stdout.flush()
connection = socket.create_connection((sys.argv[1], int(sys.argv[2])))
if fault != "never-names":
    connection.sendall(b"NAME broken\n")
if fault == "early-sender":
    connection.sendall(b"BOMB\n")
pending, ticks = b"", 0
while True:
    data = connection.recv(65536)
    if not data:
        break
    if fault == "split-reader":
        # Takes the end of each read for the end of a line.
        lines, pending = (pending + data).split(b"\n"), b""
    else:
        *lines, pending = (pending + data).split(b"\n")
    for line in lines:
        if line == b"ENDOFROUND" and fault == "crashes-on-new-round":
            raise SystemExit("crashed")
        if line == b"ENDOFROUND" and fault == "raises-on-new-round":
            raise ValueError("no map to read")
        if line == b"ENDOFROUND" and fault == "segfaults-on-new-round":
            os.kill(os.getpid(), signal.SIGSEGV)
        if line == b"ENDOFROUND" and fault == "early-sender":
            connection.sendall(b"BOMB\n")
        if line != b"ENDMAP":
            continue
        ticks += 1
        if fault in ("never-names", "never-answers") or (fault == "every-other-tick" and ticks % 2 == 0):
            continue
        if fault == "late-answerer":
            time.sleep(0.15)
        # The faults a match forgives come with moves that pass the bomb round.
        forgiven = fault in ("stdout-flood", "ignores-end-of-file")
        answer = {"lower-case": b"up\n", "two-actions": b"UP\nDOWN\n"}.get(fault, b"LEFT\n" if forgiven else b"UP\n")
        connection.sendall(answer)
if fault == "ignores-end-of-file":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    time.sleep(30)
