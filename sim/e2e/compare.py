# SPDX-License-Identifier: MIT
# Compares a 65536-byte EEPROM image (the guest sensor's final register file)
# with a register dump of the host simulator ("0xADDR 0xVALUE" per line):
# every register in the dump must hold its value in the image, every other
# byte its seed or 0. Registers named by --read-dependent are reported, not
# compared. Exit status: 0 equal, 1 different, 2 bad input.
import argparse
import sys


def parse_regs(text):
    regs = {}
    for item in filter(None, text.split(",")):
        addr, _, value = item.partition("=")
        regs[int(addr, 0)] = int(value, 0) if value else None
    return regs


def read_dump(path):
    regs = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            try:
                addr, value = (int(x, 16) for x in fields[:2])
                if len(fields) != 2 or not 0 <= addr <= 0xFFFF or not 0 <= value <= 0xFF:
                    raise ValueError
            except ValueError:
                sys.exit(f"{path}:{number}: not a '0xADDR 0xVALUE' line")
            regs[addr] = value
    return regs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--eeprom", required=True)
    ap.add_argument("--dump", required=True)
    ap.add_argument("--seeds", default="", help="ADDR=VALUE,... written into the image before the run")
    ap.add_argument("--read-dependent", default="", help="ADDR,... computed from register reads")
    args = ap.parse_args()

    with open(args.eeprom, "rb") as f:
        rom = f.read()
    if len(rom) != 65536:
        print(f"{args.eeprom}: {len(rom)} bytes, not 65536", file=sys.stderr)
        return 2
    dump = read_dump(args.dump)
    seeds = parse_regs(args.seeds)
    skip = set(parse_regs(args.read_dependent))

    wrong = []
    for addr in range(65536):
        if addr in skip:
            continue
        if addr in dump:
            want, what = dump[addr], "host"
        else:
            want, what = seeds.get(addr, 0), "seed" if addr in seeds else "never written"
        if rom[addr] != want:
            wrong.append(f"  0x{addr:04x}: guest 0x{rom[addr]:02x}, {what} 0x{want:02x}")

    compared = len(set(dump) - skip)
    if wrong:
        print(f"  {len(wrong)} registers differ:")
        print("\n".join(wrong[:40]))
        if len(wrong) > 40:
            print(f"  ... and {len(wrong) - 40} more")
    else:
        print(f"  equal: {compared} registers written, every other byte its seed or 0")
    if skip:
        print("  not compared, computed from reads that a standard i2c-dev read() does not address:")
        for addr in sorted(skip):
            host = f"0x{dump[addr]:02x}" if addr in dump else "-"
            mark = "same" if addr in dump and dump[addr] == rom[addr] else "differs"
            print(f"    0x{addr:04x}: guest 0x{rom[addr]:02x}, host {host} ({mark})")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
