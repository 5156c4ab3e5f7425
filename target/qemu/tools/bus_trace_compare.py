#!/usr/bin/env python3
"""Compares QEMU's bus trace of the driver's processor-register accesses with
the virtual handheld's for the same calls, access by access: direction,
width, address, the value stored, and their order.

    bus_trace_compare.py QEMU_TRACE HOST_TRACE [--reads=report|match|differ-only-at:ADDR[,ADDR]]
                         [--pacing] [--expect-difference=W:ADDR]

QEMU_TRACE is QEMU's log of memory_region_ops_read/_write (and its guest
errors); HOST_TRACE is bus_trace_host's output ("W 4 0x41000010 0x00000003",
optionally followed by the access's device time, "@NS").
Only the processor's blocks (physical 0x40000000-0x41FFFFFF, not the console's
UART) count, and on QEMU only the driver's own accesses: the run-to-completion
layer brackets its register accesses with two stores to OS-timer match
register 2. A run of reads of the OS-timer count (OstDelay's busy-wait) is one
access, as its length depends on each model's timing.

What a read returns is reported, not compared, unless --reads=match (every
read but the OS-timer count must agree) or --reads=differ-only-at (reads may
differ only at the given addresses, and must differ somewhere there).
--expect-difference=W:ADDR turns the comparison round, for a test of it: it
passes only when the first difference is a store to ADDR whose value differs.
--pacing checks on QEMU's trace that each load of the SSP data register comes
a frame's time (by the OS-timer reads between) after its store, and on the
virtual handheld's (by the device times) the same.

Prints the first difference with the accesses around it; exits 1 on a
difference, 2 on bad input.
"""
import re
import sys

PROCESSOR = (0x40000000, 0x42000000)
UART = (0x40100000, 0x40100100)
OST_MATCH2, OSCR = 0x40A00008, 0x40A00010
LAYER_BEGIN, LAYER_END = 0x4C415942, 0x4C415945
SSCR0, SSDR = 0x41000000, 0x41000010
CONTEXT = 4

NAMES = {
    0x40A00010: "OSCR", 0x40D00004: "ICMR", 0x41000000: "SSCR0", 0x41000004: "SSCR1",
    0x41000008: "SSSR", 0x41000010: "SSDR",
}
for bank in range(3):
    for base, name in ((0x00, "GPLR"), (0x0C, "GPDR"), (0x18, "GPSR"), (0x24, "GPCR"),
                       (0x30, "GRER"), (0x3C, "GFER"), (0x48, "GEDR")):
        NAMES[0x40E00000 + base + 4 * bank] = "%s%d" % (name, bank)
for n, name in enumerate(("GAFR0_L", "GAFR0_U", "GAFR1_L", "GAFR1_U", "GAFR2_L", "GAFR2_U")):
    NAMES[0x40E00054 + 4 * n] = name

QEMU_LINE = re.compile(r"memory_region_ops_(read|write) .*addr (0x[0-9a-f]+) value (0x[0-9a-f]+) "
                       r"size (\d+)")
HOST_LINE = re.compile(r"([RW]) (\d) (0x[0-9a-fA-F]+) (0x[0-9a-fA-F]+)(?: @(\d+))?$")
OST_HZ = 3686400


class Access:
    def __init__(self, write, width, address, value, line, ns=None):
        self.write, self.width, self.address, self.value, self.line = write, width, address, value, line
        self.ns = ns  # device time, on the virtual handheld
        self.polls = 1

    def key(self):
        return (self.write, self.width, self.address, self.value if self.write else None)

    def __str__(self):
        name = NAMES.get(self.address, "")
        text = "%s %d 0x%08x %-7s" % ("W" if self.write else "R", self.width, self.address, name)
        if self.address == OSCR and not self.write:
            return text + " (%d reads, a busy-wait)" % self.polls if self.polls > 1 else text
        return text + " 0x%08x" % self.value


def in_range(address, span):
    return span[0] <= address < span[1]


def read_qemu(path):
    """The driver's accesses in QEMU's trace, and QEMU's guest errors."""
    accesses, errors, layer = [], [], False
    with open(path, errors="replace") as f:
        for number, text in enumerate(f, 1):
            m = QEMU_LINE.search(text)
            if not m:
                if text.strip() and "memory_region_ops" not in text:
                    errors.append(text.strip())
                continue
            write = m.group(1) == "write"
            address, value, width = int(m.group(2), 16), int(m.group(3), 16), int(m.group(4))
            if not in_range(address, PROCESSOR) or in_range(address, UART):
                continue
            if write and address == OST_MATCH2 and value in (LAYER_BEGIN, LAYER_END):
                layer = value == LAYER_BEGIN
                continue
            if not layer:
                accesses.append(Access(write, width, address, value, number))
    return accesses, errors


def read_host(path):
    accesses = []
    with open(path) as f:
        for number, text in enumerate(f, 1):
            m = HOST_LINE.match(text.strip())
            if not m:
                if text.strip():
                    raise ValueError("%s:%d: not an access: %r" % (path, number, text.strip()))
                continue
            accesses.append(Access(m.group(1) == "W", int(m.group(2)), int(m.group(3), 16),
                                   int(m.group(4), 16), number,
                                   int(m.group(5)) if m.group(5) else None))
    return accesses


def collapse_polls(accesses):
    out = []
    for a in accesses:
        if (not a.write and a.address == OSCR and out and not out[-1].write
                and out[-1].address == OSCR):
            out[-1].polls += 1
            continue
        out.append(Access(a.write, a.width, a.address, a.value, a.line))
    return out


def show(accesses, at, label):
    lo, hi = max(0, at - CONTEXT), min(len(accesses), at + CONTEXT + 1)
    print("  %s, accesses %d-%d:" % (label, lo, hi - 1))
    for n in range(lo, hi):
        print("  %s %5d  %s" % (">>" if n == at else "  ", n, accesses[n]))
    if at >= len(accesses):
        print("  >> %5d  (the trace ends here)" % at)


def first_difference(qemu, host):
    for n in range(max(len(qemu), len(host))):
        if n >= len(qemu) or n >= len(host) or qemu[n].key() != host[n].key():
            return n
    return None


def read_differences(qemu, host):
    by_address = {}
    for q, h in zip(qemu, host):
        if q.write or q.address == OSCR or q.value == h.value:
            continue
        entry = by_address.setdefault(q.address, [0, set()])
        entry[0] += 1
        entry[1].add((q.value, h.value))
    return by_address


def check_pacing(accesses):
    """Each SSDR load after a store: the OS-timer reads between span a frame."""
    frame_ticks, store, ticks, spans, problems = None, None, [], [], []
    for a in accesses:
        if a.write and a.address == SSCR0:
            bits, scr = (a.value & 0xF) + 1, (a.value >> 8) & 0xFF
            frame_ticks = bits * 2 * (scr + 1)
        elif a.write and a.address == SSDR:
            store, ticks = a, []
        elif not a.write and a.address == OSCR and store is not None:
            ticks.append(a.value)
        elif not a.write and a.address == SSDR and store is not None:
            span = (ticks[-1] - ticks[0]) & 0xFFFFFFFF if len(ticks) > 1 else 0
            spans.append(span)
            if frame_ticks is None or span < frame_ticks:
                problems.append((store, a, span))
            store = None
    return frame_ticks, spans, problems


def check_host_pacing(accesses):
    """Each SSDR load after a store, by device time: at least a frame."""
    frame_ns, store, spans, problems = None, None, [], []
    for a in accesses:
        if a.ns is None:
            return None, [], []
        if a.write and a.address == SSCR0:
            bits, scr = (a.value & 0xF) + 1, (a.value >> 8) & 0xFF
            frame_ns = bits * 2 * (scr + 1) * 10**9 // OST_HZ
        elif a.write and a.address == SSDR:
            store = a
        elif not a.write and a.address == SSDR and store is not None:
            spans.append(a.ns - store.ns)
            if frame_ns is None or a.ns - store.ns < frame_ns:
                problems.append((store, a, a.ns - store.ns))
            store = None
    return frame_ns, spans, problems


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    options = [a for a in argv if a.startswith("--")]
    reads, pacing, expected_store = "report", False, None
    for o in options:
        if o.startswith("--reads="):
            reads = o[len("--reads="):]
        elif o == "--pacing":
            pacing = True
        elif o.startswith("--expect-difference=W:"):
            try:
                expected_store = int(o.split(":", 1)[1], 16)
            except ValueError:
                print(__doc__)
                return 2
        else:
            print(__doc__)
            return 2
    if len(args) != 2:
        print(__doc__)
        return 2
    try:
        qemu_raw, errors = read_qemu(args[0])
        host_raw = read_host(args[1])
        host = collapse_polls(host_raw)
    except (OSError, ValueError) as e:
        print("bus_trace_compare: %s" % e)
        return 2
    qemu = collapse_polls(qemu_raw)
    if not qemu or not host:
        print("bus_trace_compare: an empty trace (QEMU %d, virtual handheld %d accesses)"
              % (len(qemu), len(host)))
        return 1
    status = 0
    print("QEMU: %d accesses (%d before busy-waits are joined), virtual handheld: %d"
          % (len(qemu), len(qemu_raw), len(host)))
    n = first_difference(qemu, host)
    if n is not None:
        print("FIRST DIFFERENCE at access %d:" % n)
        show(qemu, n, "QEMU")
        show(host, n, "virtual handheld")
        status = 1
    else:
        print("every access matches: direction, width, address, value stored, order")
    if expected_store is not None:
        found = (n is not None and n < len(qemu) and n < len(host) and qemu[n].write and host[n].write
                 and qemu[n].address == host[n].address == expected_store)
        print("%s: the first difference %s a store to 0x%08x"
              % ("as expected" if found else "FAIL", "is" if found else "is not", expected_store))
        return 0 if found else 1

    differences = read_differences(qemu, host)
    for address, (count, pairs) in sorted(differences.items()):
        shown = ", ".join("QEMU 0x%x / here 0x%x" % p for p in sorted(pairs))
        print("reads differ at 0x%08x %s: %d reads (%s)" % (address, NAMES.get(address, ""), count, shown))
    if reads == "match" and differences:
        print("FAIL: reads must match")
        status = 1
    elif reads.startswith("differ-only-at:"):
        allowed = {int(a, 16) for a in reads.split(":", 1)[1].split(",")}
        if set(differences) - allowed or not set(differences) & allowed:
            print("FAIL: reads must differ at %s and nowhere else"
                  % ", ".join("0x%08x" % a for a in sorted(allowed)))
            status = 1
    elif reads not in ("report", "match"):
        print(__doc__)
        return 2

    write_only_errors = [e for e in errors if "write only" in e.lower() or "write-only" in e.lower()]
    if errors:
        print("QEMU guest errors: %d (%d of them reads of write-only registers)"
              % (len(errors), len(write_only_errors)))
        for e in errors[:3]:
            print("  " + e)

    if pacing:
        frame, spans, problems = check_pacing(qemu_raw)
        if not spans:
            print("FAIL: no SSP frame to check the pacing of")
            status = 1
        else:
            print("pacing: %d frames, store to load %d-%d OS-timer ticks, a frame is %s ticks"
                  % (len(spans), min(spans), max(spans), frame))
        for store, load, span in problems[:3]:
            print("FAIL: the load at trace line %d came %d ticks after its store (line %d)"
                  % (load.line, span, store.line))
            status = 1
        frame_ns, host_spans, host_problems = check_host_pacing(host_raw)
        if host_spans:
            print("pacing here: %d frames, store to load %d-%d ns, a frame is %d ns"
                  % (len(host_spans), min(host_spans), max(host_spans), frame_ns))
        for store, load, span in host_problems[:3]:
            print("FAIL: here the load at line %d came %d ns after its store (line %d)"
                  % (load.line, span, store.line))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
