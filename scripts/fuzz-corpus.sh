#!/usr/bin/env bash
# Writes the fuzz seeds of fuzz/corpus/ afresh from real traffic: the sessions
# (examples/sales-day-serial, fuzz/sessions/*) run by daxcli against the
# emulator over its serial line, with the trace on. Each request of them seeds
# the emulator harness at a few points of the day; each answer, after its
# command code, seeds the answer harness; param_block_seeds writes a block per
# command. Free text and inputs at the emulator's frame limit are made here
# too, short: the harness grows them. Needs a build in build/ (DAX_HOST_BUILD
# to use another).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${DAX_HOST_BUILD:-build}
source scripts/jobs.sh
cmake --build "$build" -j"$DAX_JOBS" --target daxcli daxemu param_block_seeds >/dev/null
corpus=fuzz/corpus
rm -f "$corpus"/answer-* "$corpus"/param_block-* "$corpus"/emulator_request-*
traces=$(mktemp -d)
trap 'rm -rf "$traces"' EXIT
for session in examples/sales-day-serial fuzz/sessions/*; do
  name=$(basename "$session")
  "$build"/tools/daxcli --emulator --trace "$session" >/dev/null 2>"$traces/$name"
done
"$build"/fuzz/param_block_seeds "$corpus"
/usr/bin/python3 - "$traces" "$corpus" <<'PY'
import os, re, sys

traces, corpus = sys.argv[1], sys.argv[2]
STX, ETX, FS = 0x02, 0x03, 0x1C
MEND, TCP, GROW = 0x01, 0x02, 0xC0  # the emulator harness's mode bits (GROW is two)
SESSION, SHIFT_OPEN, RECEIPT_OPEN, SOLD, FREE_TEXT = 1, 2, 3, 5, 7  # and its starting points


def write(name, data):
    with open(os.path.join(corpus, name), "wb") as f:
        f.write(bytes(data))


def streams(path):
    out, inp = bytearray(), bytearray()
    for line in open(path, encoding="utf-8", errors="replace"):
        parts = line.split()
        if len(parts) < 3 or parts[1] not in ("out", "in") or " | " not in line:
            continue
        hexes = line.rsplit(" | ", 1)[1].split()
        (out if parts[1] == "out" else inp).extend(int(h, 16) for h in hexes)
    return out, inp


def frames(stream):
    at = 0
    while True:
        start = stream.find(STX, at)
        if start < 0:
            return
        end = stream.find(ETX, start)
        if end < 0 or end + 5 > len(stream):
            return
        yield stream[start:end + 5]
        at = end + 5


def sealed(through_etx):
    total = sum(through_etx) & 0xFFFF
    return bytes(through_etx) + b"%02X%02X" % (total & 0xFF, total >> 8)


def request(code, fields, packet_id=b"7"):
    body = bytearray([STX]) + packet_id + b"%02X" % code + bytes([FS])
    for field in fields:
        body += field + bytes([FS])
    return sealed(body + bytes([ETX]))


def mode(point, *bits):
    return bytes([sum(bits) | point << 3])


answers, requests = {}, {}
for name in sorted(os.listdir(traces)):
    out, inp = streams(os.path.join(traces, name))
    for frame in frames(out):
        if re.fullmatch(rb"[0-9A-F]{2}", frame[2:4]):  # not free text that looks like one
            requests.setdefault(bytes(frame[2:4]), set()).add(bytes(frame))
    # The free text as it went out: after the request that opens it, up to
    # and with the end mark.
    end = out.find(b"\x1b\x1b")
    opened = out.find(bytes([ETX]), out.rfind(b"70\x1c", 0, max(end, 0))) + 5
    if end > opened > 4:
        write("emulator_request-free-text-%s" % name, mode(FREE_TEXT) + out[opened:end + 2])
    for answer in frames(inp):
        code = int(answer[2:4], 16)
        answers.setdefault(code, set()).add(bytes(answer))
for code, found in sorted(answers.items()):
    for n, answer in enumerate(sorted(found, key=len, reverse=True)[:3]):
        write("answer-%02X-%d" % (code, n), bytes([code]) + answer)
# Each request alone (whole sessions replay slowly): in an open shift, in an
# open receipt and after a sale.
for code, found in sorted(requests.items()):
    for n, frame in enumerate(sorted(found, key=len, reverse=True)[:2]):
        for point in (SHIFT_OPEN, RECEIPT_OPEN, SOLD):
            write("emulator_request-%s-%d-at%d" % (code.decode(), n, point),
                  mode(point, MEND) + frame)

# A department list that outgrows the driver's 1024-byte answer buffer.
listing = bytearray(b"\x02161\x1c0000\x1c00\x1c0000\x1c0100\x1c")
n = 0
while len(listing) < 1100:
    n += 1
    listing += b"%02X\x1c%-10s\x1c" % (n % 256, b"Dept %d" % n)
write("answer-61-long", bytes([0x61]) + sealed(listing + bytes([ETX])))

# A request of the frame limit and one a byte longer, and free text: the
# harness makes the long ones from these.
for name, bits in (("limit", (MEND, GROW)), ("oversize", (GROW,))):
    write("emulator_request-%s" % name, mode(SESSION, *bits) + request(0x44, [b"\xaf" * 8]))
write("emulator_request-free-text", mode(FREE_TEXT) + b"Line one\r\nLine two\r\n\x1b\x1b")
PY
ls "$corpus" | wc -l
