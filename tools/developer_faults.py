"""The faults a developer makes while reading what the driver must do.

The syntactic operators of tools/mutants (an operator swapped, a constant
moved by one, a statement deleted) are what a slip of the finger makes. These
are what a misreading makes: another register of the same map, a value off by
a factor, a rounding the memory map does not do, arguments in the wrong order,
a read-modify-write written as a store, an else branch or a failure path's
return forgotten, a result not checked, an event made with the wrong
attributes or signalled the wrong way, a step done at another point of its
sequence, an entry point that answers the wrong thing.

Each operator works on one function's lines as tools/mutants reads them: the
code with comments and literals blanked (`masks`), the parenthesis and brace
depth at the start of each line. Only the Python standard library is used.
"""

import os
import re

CONSTANT_DECL = re.compile(
    r"^\s*(?:static\s+)?const\s+(\w+)\s+(k[A-Z]\w*)\s*(?:\[[^\]]*\])?\s*=")
NAMED = re.compile(r"\bk[A-Z]\w*\b")
WIDE_TEXT = re.compile(r'L"[^"\\]*"')
CALL = re.compile(r"\b([A-Za-z_]\w*)\s*\(")
NOT_CALLS = {"if", "while", "for", "switch", "return", "sizeof", "defined"}
LOCAL_TYPES = ("int32_t", "uint32_t", "int16_t", "uint16_t", "int8_t", "uint8_t",
               "DWORD", "BOOL", "HANDLE", "HwAddr")
LOCAL_DECL = re.compile(r"(?:^|[(,;{]\s*|^\s*)(?:const\s+)?(%s)\s+([A-Za-z_]\w*)\s*(?=[=;,)\[])"
                        % "|".join(LOCAL_TYPES))
ENTRY_POINTS = re.compile(r"\b(SPI_\w+|SetSDMMCPower)\s*\(")
FAILURE_TEST = re.compile(r"^\s*!|==\s*(?:NULL|0|FALSE)\b|!=\s*TRUE\b|\b[A-Za-z_]\w*\s*\(")


def first_word(name):
    """kPageAcOnline -> kPage: the family a named constant belongs to."""
    m = re.match(r"k[A-Z][a-z0-9]*", name)
    return m.group() if m else name


class Constants:
    """Every named constant of the driver's folders, in declaration order per
    file, so that a constant's siblings (same file, same type, same family)
    are at hand."""

    def __init__(self, root, folders):
        self.by_name = {}
        self.groups = {}
        for folder in folders:
            path = os.path.join(root, folder)
            if not os.path.isdir(path):
                continue
            for name in sorted(os.listdir(path)):
                if not name.endswith((".h", ".cpp")):
                    continue
                rel = folder + "/" + name
                with open(os.path.join(path, name), encoding="utf-8") as f:
                    for line in f:
                        m = CONSTANT_DECL.match(line)
                        if m and "[" not in line.split("=")[0]:
                            ctype, cname = m.group(1), m.group(2)
                            key = (rel, ctype, first_word(cname))
                            self.groups.setdefault(key, []).append(cname)
                            self.by_name.setdefault(cname, key)

    def siblings(self, name):
        key = self.by_name.get(name)
        if key is None:
            return []
        group = self.groups[key]
        i = group.index(name)
        out = []
        for j in (i - 1, i + 1):
            if 0 <= j < len(group) and group[j] != name:
                out.append(group[j])
        return out


_CONSTANTS = {}


def constants_of(root, folders):
    if root not in _CONSTANTS:
        _CONSTANTS[root] = Constants(root, folders)
    return _CONSTANTS[root]


def matching(masked, open_at, opening="(", closing=")"):
    depth = 0
    for i in range(open_at, len(masked)):
        if masked[i] == opening:
            depth += 1
        elif masked[i] == closing:
            depth -= 1
            if depth == 0:
                return i
    return -1


def split_arguments(masked, open_at, close_at):
    """The (start, end) of each top-level argument between the parentheses."""
    out = []
    depth = 0
    start = open_at + 1
    for i in range(open_at + 1, close_at):
        c = masked[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            out.append((start, i))
            start = i + 1
    out.append((start, close_at))
    return [(a, b) for a, b in out if masked[a:b].strip()]


def trimmed(line, span):
    a, b = span
    while a < b and line[a].isspace():
        a += 1
    while b > a and line[b - 1].isspace():
        b -= 1
    return a, b


def scaled(tok):
    """A decimal constant by the factors a misread unit or figure gives."""
    m = re.match(r"(\d+)([uUlL]*)$", tok)
    if not m or tok.startswith("0") or int(m.group(1)) < 4:
        return []
    value, suffix = int(m.group(1)), m.group(2)
    out = [(value * 2, "x2"), (value // 2, "/2")]
    for factor, why in ((1.1, "+10%"), (0.9, "-10%")):
        v = int(round(value * factor))
        if abs(v - value) > 1:
            out.append((v, why))
    return [(str(v) + suffix, why) for v, why in out if v != value]


def functions(lines, masks):
    """(first body line, last line, header text) of each function: a brace
    block opened at file scope by a line with a parameter list."""
    out = []
    depth = 0
    start = None
    header = ""
    for i, (masked, pre) in enumerate(masks):
        if pre:
            continue
        if depth == 0:
            header = (header + " " + masked) if "(" in masked or header else ""
        before = depth
        depth += masked.count("{") - masked.count("}")
        if before == 0 and depth > 0:
            start = i if "(" in header else None
            head = header
            header = ""
        elif before > 0 and depth == 0 and start is not None:
            out.append((start, i, head))
            start = None
        if depth == 0 and masked.strip().endswith((";", "}")):
            header = ""
    return out


def enclosing_block(masks, i, lo, hi):
    """The lines (open, close) of the innermost brace block around line i."""
    depth = 0
    open_at = None
    for k in range(i - 1, lo - 1, -1):
        m = masks[k][0]
        depth += m.count("}") - m.count("{")
        if depth < 0:
            open_at = k
            break
    if open_at is None:
        return None
    depth = 0
    for k in range(i + 1, hi + 1):
        m = masks[k][0]
        depth += m.count("{") - m.count("}")
        if depth < 0:
            return open_at, k
    return None


def developer_mutants(rel, lines, masks, depth_at, braces_at, occurrence, simple_statement, Mutant, constants):
    out = []

    said = {}

    def add(i, kind, change, new_text):
        if new_text == lines[i]:
            return
        # The same change twice on a line (two `|=`, say) is told by its place.
        n = said[(i, change)] = said.get((i, change), 0) + 1
        if n > 1:
            change += " (%d)" % n
        out.append(Mutant(rel, i + 1, kind, change, [new_text], lines[i].strip(), occurrence[i]))

    wide_texts = []
    for line in lines:
        for t in WIDE_TEXT.findall(line):
            if t not in wide_texts:
                wide_texts.append(t)

    for start, end, header in functions(lines, masks):
        entry = ENTRY_POINTS.search(header) is not None
        locals_seen = []  # (line, type, name) in declaration order
        for m in LOCAL_DECL.finditer(header):
            locals_seen.append((start, m.group(1), m.group(2)))
        for i in range(start + 1, end):
            masked, pre = masks[i]
            if pre or not masked.strip():
                continue
            line = lines[i]

            # A named constant for another of its family.
            done = set()
            for m in NAMED.finditer(masked):
                name = m.group()
                if name in done:
                    continue
                done.add(name)
                nth = "" if len(re.findall(r"\b%s\b" % name, masked)) == 1 else " (1st)"
                for sib in constants.siblings(name):
                    add(i, "sibling", "`%s` -> `%s`%s" % (name, sib, nth),
                        line[:m.start()] + sib + line[m.end():])

            # An event or registry name for another the driver uses.
            for m in re.finditer(r'L"', masked):
                lit = WIDE_TEXT.match(line, m.start())
                if not lit:
                    continue
                others = [t for t in wide_texts if t != lit.group()]
                if others:
                    after = [t for t in others if wide_texts.index(t) > wide_texts.index(lit.group())]
                    sib = (after or others)[0]
                    add(i, "sibling", "`%s` -> `%s`" % (lit.group(), sib),
                        line[:lit.start()] + sib + line[lit.end():])

            # A value off by a factor: a unit or a figure misread.
            for m in re.finditer(r"(?<![\w.])\d+[uUlL]*(?![\w.])", masked):
                if masked[:m.start()].rstrip().endswith("["):
                    continue
                nth = "" if len(re.findall(r"(?<![\w.])%s(?![\w.])" % re.escape(m.group()), masked)) == 1 else " (%s)" % m.start()
                for new, why in scaled(m.group()):
                    add(i, "scale", "`%s` -> `%s` (%s)%s" % (m.group(), new, why, nth),
                        line[:m.start()] + new + line[m.end():])

            # Rounding where the arithmetic truncates, and truncation where it rounds.
            for m in re.finditer(r"\)\s*/\s*([A-Za-z_][\w.]*(?:->\w+)*|\d+[uUlL]*)", masked):
                close = m.start()
                depth = 0
                open_at = -1
                for k in range(close, -1, -1):
                    if masked[k] == ")":
                        depth += 1
                    elif masked[k] == "(":
                        depth -= 1
                        if depth == 0:
                            open_at = k
                            break
                if open_at < 0:
                    continue
                divisor = m.group(1)
                inner = line[open_at + 1:close]
                if re.search(r"\+\s*\(?\s*%s\s*/\s*2" % re.escape(divisor), inner):
                    continue
                add(i, "rounding", "`(%s) / %s` rounded" % (inner.strip(), divisor),
                    line[:open_at + 1] + inner + " + " + divisor + " / 2" + line[close:])
            for m in re.finditer(r"\s*\+\s*\(?\s*([A-Za-z_]\w*|\d+[uUlL]*)\s*/\s*2\s*\)?(?=\s*\)\s*/\s*\1)", masked):
                add(i, "rounding", "`%s` removed: truncated" % m.group().strip(),
                    line[:m.start()] + line[m.end():])

            # Arguments in the wrong order.
            for m in CALL.finditer(masked):
                if m.group(1) in NOT_CALLS:
                    continue
                open_at = m.end() - 1
                close = matching(masked, open_at)
                if close < 0:
                    continue
                args = [trimmed(line, a) for a in split_arguments(masked, open_at, close)]
                for k in range(len(args) - 1):
                    (a1, b1), (a2, b2) = args[k], args[k + 1]
                    x, y = line[a1:b1], line[a2:b2]
                    if x == y:
                        continue
                    add(i, "arguments", "%s(): arguments %d and %d swapped" % (m.group(1), k + 1, k + 2),
                        line[:a1] + y + line[b1:a2] + x + line[b2:])

            # Another variable of the same type in scope.
            declared_here = {m.group(2) for m in LOCAL_DECL.finditer(masked)}
            for m in LOCAL_DECL.finditer(masked):
                locals_seen.append((i, m.group(1), m.group(2)))
            for _, vtype, name in locals_seen:
                if name in declared_here:
                    continue
                use = re.search(r"(?<![\w.>])%s\b" % name, masked)
                if not use:
                    continue
                others = [n for _, t, n in locals_seen if t == vtype and n != name and n not in declared_here]
                if others:
                    other = others[-1]
                    add(i, "variable", "`%s` -> `%s` (both %s)" % (name, other, vtype),
                        line[:use.start()] + other + line[use.end():])
                    break

            # A read-modify-write written as a store, and the reverse.
            for m in re.finditer(r"\bHw(Set|Clear)Bits32\s*\(", masked):
                open_at = m.end() - 1
                close = matching(masked, open_at)
                args = split_arguments(masked, open_at, close) if close > 0 else []
                if len(args) != 2:
                    continue
                value = line[args[1][0]:args[1][1]].strip()
                stored = value if m.group(1) == "Set" else "~(%s)" % value
                add(i, "store", "Hw%sBits32 -> HwWrite32" % m.group(1),
                    line[:m.start()] + "HwWrite32(" + line[open_at + 1:args[1][0]] + " " + stored + line[close:])
            for m in re.finditer(r"\bHwWrite32\s*\(", masked):
                add(i, "store", "HwWrite32 -> HwSetBits32 (a store made a read-modify-write)",
                    line[:m.start()] + "HwSetBits32(" + line[m.end():])
            for m in re.finditer(r"\bHwWritePinBits32\s*\(", masked):
                add(i, "store", "HwWritePinBits32 -> HwSetBits32 (a write-only set or clear register read back)",
                    line[:m.start()] + "HwSetBits32(" + line[m.end():])
            for m in re.finditer(r"(?<=[\w\]\)])\s*\|=", masked):
                add(i, "store", "`|=` -> `=` (a flag stored, not ORed in)",
                    line[:m.start()] + " =" + line[m.end():])

            # An else branch forgotten.
            m = re.search(r"\belse\b(?!\s*if\b)", masked)
            if m:
                add(i, "else", "else branch removed",
                    line[:m.start()] + "if (0)" + line[m.end():])

            # A failure path's early return forgotten; a result not checked.
            ret = re.match(r"(\s*)return\b[^;]*;\s*$", masked)
            if ret and braces_at[i] > braces_at[start] + 1 and i < end - 1:
                add(i, "early-return", "early return removed: `%s`" % line.strip(), ret.group(1) + ";")
            one_line = re.match(r"(\s*if\s*\(.*\))\s*return\b[^;]*;\s*$", masked)
            if one_line and balanced_prefix(masked[:one_line.end(1)]):
                add(i, "early-return", "early return removed: `%s`" % line.strip(),
                    line[:one_line.end(1)] + " { }")
            for m in re.finditer(r"\bif\s*\(", masked):
                open_at = m.end() - 1
                close = matching(masked, open_at)
                if close < 0:
                    continue
                cond = masked[open_at + 1:close]
                if FAILURE_TEST.search(cond):
                    add(i, "check", "check dropped: `if (%s)`" % line[open_at + 1:close].strip(),
                        line[:open_at + 1] + "0" + line[close:])

            # An event made with other attributes, or signalled the other way.
            for m in re.finditer(r"\bCreateEventW\s*\(", masked):
                open_at = m.end() - 1
                close = matching(masked, open_at)
                args = [trimmed(line, a) for a in split_arguments(masked, open_at, close)] if close > 0 else []
                for k, what in ((1, "manual reset"), (2, "initial state")):
                    if len(args) == 4:
                        a, b = args[k]
                        flag = line[a:b]
                        flipped = {"FALSE": "TRUE", "TRUE": "FALSE", "0": "1", "1": "0"}.get(flag)
                        if flipped:
                            add(i, "event", "CreateEventW %s %s -> %s" % (what, flag, flipped),
                                line[:a] + flipped + line[b:])
            for old, new in (("SetEvent", "PulseEvent"), ("PulseEvent", "SetEvent")):
                for m in re.finditer(r"\b%s\s*\(" % old, masked):
                    add(i, "event", "%s -> %s" % (old, new), line[:m.start()] + new + line[m.start() + len(old):])

            # An entry point that answers the wrong thing.
            if entry:
                m = re.match(r"(\s*return\s+)([^;]+)(;.*)$", line)
                if m:
                    value = m.group(2).strip()
                    new = {"TRUE": "FALSE", "FALSE": "TRUE", "0": "1", "1": "0"}.get(value, "0")
                    add(i, "entry-return", "entry point returns %s for %s" % (new, value),
                        m.group(1) + new + m.group(3))

        # A step of an ordered sequence done at another point of its block:
        # at its start or at its end, not only next to its neighbour.
        for i in range(start + 1, end):
            masked = masks[i][0]
            if masks[i][1] or depth_at[i] != 0 or not simple_statement(masked):
                continue
            block = enclosing_block(masks, i, start, end)
            if block is None:
                continue
            lo, hi = block
            steps = [k for k in range(lo + 1, hi) if not masks[k][1] and depth_at[k] == 0
                     and braces_at[k] == braces_at[i] and masks[k][0].strip()]
            if not steps:
                continue
            # Before the block's first step, or after its last (before a
            # closing return, so the step still runs).
            at_start = steps[0]
            at_end = hi
            if re.match(r"\s*return\b", masks[steps[-1]][0]):
                at_end = steps[-1]
            for where, p in (("to the start of its block", at_start), ("to the end of its block", at_end)):
                if p <= i:
                    if i - p < 2:
                        continue
                    new, at = [lines[i]] + lines[p:i], p
                else:
                    if p - i < 3:
                        continue
                    new, at = lines[i + 1:p] + [lines[i]], i
                out.append(Mutant(rel, at + 1, "move", "`%s` moved %s" % (lines[i].strip(), where), new,
                                  lines[i].strip() + "\n" + lines[p].strip(), occurrence[i]))
    return out


def balanced_prefix(text):
    return text.count("(") == text.count(")")


DEVELOPER_KINDS = ("sibling", "scale", "rounding", "arguments", "variable", "store", "else",
                   "early-return", "check", "event", "entry-return", "move")


# A driver-like file with one place for each operator above: tools/mutants
# --self-check generates from it and checks that every kind appears.
SELF_CHECK_SOURCE = """/* a driver-like file */
static const uint32_t kStepLimit = 0x10u;
static const uint32_t kStepLength = 0x20u;
static const uint32_t kStepWidth = 0x30u;

BOOL SPI_Step(DWORD context, DWORD count) {
  int32_t total = 0;
  int32_t part = 5;
  HANDLE done = CreateEventW(0, FALSE, FALSE, L"StepDone");
  if (!Ready(context)) return FALSE;
  if (count > 100) {
    total = (count * 25) / part;
  } else {
    total = count;
  }
  HwSetBits32(kBase + 4, kStepLength);
  HwWritePinBits32(kBase + 8, kStepWidth);
  g_Flags |= 1;
  Record(total, part);
  Sleep(1);
  Sleep(2);
  Sleep(3);
  SetEvent(done);
  return TRUE;
}
"""
