"""Reads the run's checkpoint file as the server does, for the scripts.

Mailvane.chk is either one record of lines (the earlier form) or a
header line "Mailvane checkpoint 2 <slot size>" and two fixed-size
slots, each opened by Sequence= and closed by Check= (the FNV-1a hash
of the slot's lines before it); the newer whole slot counts.
"""


def fnv1a(data):
    value = 14695981039346656037
    for byte in data:
        value = ((value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return value


def checkpoint_lines(data):
    """The lines of the newest whole record in a checkpoint file's bytes:
    of two slots, each with its sequence number and check sum, the newer
    one that is whole; a file of the earlier form is one record."""
    text = data.decode("latin-1")
    header, _, rest = text.partition("\r\n")
    if not header.startswith("Mailvane checkpoint 2 "):
        return text.split("\r\n")
    slot = int(header.split()[-1])
    best = None
    for i in range(2):
        part = rest[i * slot:(i + 1) * slot]
        check = part.find("\r\nCheck=")
        if check < 0:
            continue
        lines = part[:check + 2]
        if part[check + 8:check + 24] != "%016x" % fnv1a(lines.encode("latin-1")):
            continue
        split = lines.split("\r\n")
        sequence = int(split[0].partition("=")[2])
        if best is None or sequence > best[0]:
            best = (sequence, split[1:-1])
    return best[1] if best else []
