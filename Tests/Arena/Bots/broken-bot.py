#!/usr/bin/env python3
"""A bot with one fault, chosen by the name it is started under (the test
links this file under each name): every fault a bot author is likely to make
once. Otherwise it answers each tick with a move that changes nothing."""
import os
import socket
import sys

fault = os.path.basename(sys.argv[0])
connection = socket.create_connection((sys.argv[1], int(sys.argv[2])))
if fault != "never-names":
    connection.sendall(b"NAME broken\n")
pending, ticks = b"", 0
while True:
    data = connection.recv(65536)
    if not data:
        break
    *lines, pending = (pending + data).split(b"\n")
    for line in lines:
        if line == b"ENDOFROUND" and fault == "crashes-on-new-round":
            raise SystemExit("crashed")
        if line != b"ENDMAP":
            continue
        ticks += 1
        if fault in ("never-names", "never-answers") or (fault == "every-other-tick" and ticks % 2 == 0):
            continue
        answer = {"lower-case": b"up\n", "two-actions": b"UP\nDOWN\n"}.get(fault, b"UP\n")
        connection.sendall(answer)
