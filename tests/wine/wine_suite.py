#!/usr/bin/python3
# wine_suite.py: runs tgaseq.dll (64-bit and 32-bit) under Wine through Wine's AVIFile library
# and compares what it reads and writes with build/tgaseq.so on the same files.
"""Wine suite for the Windows form of the handler.

    /usr/bin/python3 tests/wine/wine_suite.py --so build/tgaseq.so --dump build/tgaseq_dump \\
        --writer build/tgaseq_write --windows build-win64 build-win32

One fresh Wine prefix serves the whole run. For each build: the library's answer for a TGA
name before registration, regsvr32 (and the keys it wrote), one run of the test host
(tests/wine/avifile_host.c, which calls only the AVIFile library's public functions) over
every case, regsvr32 /u (and the keys gone), and the answer again, which must be the first.

The cases: every frame of the sample series, of the interop suite's files, of a series named
outside ASCII, of the frame fuzz target's corpus and kept crash files, and of series that are
refused, the name fuzz target's names opened (and written), the write fuzz target's write
sequences (codes and files against tgaseq_so_sequence on the .so), read through the library and through the .so (format blocks, pixels, codes, counts,
compared byte for byte; the records field by field); frames written through the library
against the files the .so writes from the same input; write refusals, which must leave their
folder as it was; each frame's DIB from AVIStreamGetFrame; AVISaveV of a series as an AVI and
of an ffmpeg-made AVI as a series, both decoded by ffmpeg.
"""

import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # run from the source tree: leave no __pycache__ in it
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "interop"))

FFMPEG, FFPROBE = "/usr/bin/ffmpeg", "/usr/bin/ffprobe"
S_OK = "0x00000000"
CODES = {"BADFORMAT": "0x80044066", "BADPARAM": "0x8004406A", "READONLY": "0x80044072",
         "UNSUPPORTED": "0x80044065"}
OF_WRITE, OF_CREATE = 0x0001, 0x1000
AVIIF_KEYFRAME = 0x10
CLSID = "{0002000A-0000-0000-C000-000000000046}"
FILE_TYPE = "TGA Sequence"
STREAM_NAME = "TGA frames starting with "


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(cmd, env=None, timeout=300, check=True, cwd=None):
    """Runs cmd to its end. Its output goes through files, not pipes: Wine's services, which
    stay up with the server, inherit the output of the program that started them."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(cmd, stdout=out, stderr=err, env=env, timeout=timeout, cwd=cwd,
                              stdin=subprocess.DEVNULL).returncode
        out.seek(0)
        err.seek(0)
        res = subprocess.CompletedProcess(cmd, code, out.read(), err.read())
    if check and res.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: exit {res.returncode}: {res.stderr.decode(errors='replace')[-600:]}")
    return res


def fields_of(line):
    word, _, rest = line.partition(" ")
    return word, dict(kv.split("=", 1) for kv in rest.split() if "=" in kv)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def folder_state(path):
    if not os.path.isdir(path):
        return None
    return sorted((n, read(os.path.join(path, n))) for n in os.listdir(path))


def cut_utf8(text, limit):
    data = text.encode()
    while len(data) > limit:
        text = text[:-1]
        data = text.encode()
    return data


class Suite:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.faults = []
        self.passed = 0
        self.reads = []       # (label, path, linux report, linux out folder)
        self.writes = []      # (label, [(fmt, bits)], linux folder, name of the first frame)
        self.names = []       # (label, name, whether the library hands it to the handler, the .so's code)
        self.no_handler = None  # the library's code for a name no handler takes
        self.sequences = []   # (label, mode, format file, [op], linux report, linux folder)
        self.folder_before = {}  # a refusal's folder -> what it held before
        self.refusals = []    # (label, name, mode, fmt, bits, start, samples, flags, code)

    def check(self, ok, label, text):
        if ok:
            self.passed += 1
        else:
            self.faults.append(f"{label}: {text}")

    # ---- cases and the .so's answers ------------------------------------------------------
    def add_read(self, label, path):
        out = os.path.join(self.work, "linux", "read", str(len(self.reads)))
        os.makedirs(out)
        res = run([self.args.dump, self.args.so, path, out, "--all"], check=False)
        if res.returncode not in (0, 2):
            raise RuntimeError(f"tgaseq_dump {path}: exit {res.returncode}: {res.stderr.decode(errors='replace')}")
        self.reads.append((label, path, res.stdout.decode(errors="replace"), out))

    def collect_reads(self):
        self.add_read("orbit", os.path.join(SOURCE, "samples", "orbit", "ORBIT0000.TGA"))
        import interop
        missing = interop.check_tools()
        if missing:
            raise RuntimeError("the interop suite's tools are missing: " + ", ".join(w for w, _ in missing))
        sources = {}
        for case in interop.CASES:
            cdir = os.path.join(self.work, "interop", case.name)
            os.makedirs(cdir)
            try:
                paths = interop.encode(case, interop.frame_sources(case, sources), cdir)
            except (interop.ToolError, OSError, ValueError) as exc:
                self.check(False, case.name, f"encoder failed: {exc}")
                continue
            self.add_read("interop " + case.name, paths[0])
        self.collect_refused()
        self.collect_wide_name()
        self.collect_fuzz()

    def collect_refused(self):
        d = os.path.join(self.work, "refused")
        os.makedirs(d)
        good = read(os.path.join(SOURCE, "samples", "orbit", "ORBIT0000.TGA"))
        for name, data in {"CUT0000.TGA": good, "CUT0001.TGA": good[:40],
                           "TYPE0000.TGA": good, "TYPE0001.TGA": good[:2] + b"\x07" + good[3:],
                           "JUNK0000.TGA": b"not a TGA file, only words " * 4, "EMPTY0000.TGA": b""}.items():
            write(os.path.join(d, name), data)
        for name in ("CUT0000.TGA", "TYPE0000.TGA", "JUNK0000.TGA", "EMPTY0000.TGA", "NONE0000.TGA",
                     "DIGITS1234567890.TGA", "L" * 250 + "0000.TGA"):
            self.add_read("refused " + name[:24], os.path.join(d, name))

    def collect_wide_name(self):
        d = os.path.join(self.work, "wide", "Zoë’s frames – 日本")
        os.makedirs(d)
        for k, n in enumerate((6, 7, 14)):  # palette frames
            shutil.copyfile(os.path.join(SOURCE, "samples", "orbit", f"ORBIT{n:04d}.TGA"),
                            os.path.join(d, f"Été_{k:03d}.tga"))
        self.add_read("non-ASCII names", os.path.join(d, "Été_000.tga"))

    def collect_fuzz(self):
        """Each input of the frame target as the one or two files it stands for, named as the
        target names them; the fault it may arm is a seam of test builds, so it is left out."""
        # Windows drops a name's trailing dots, and the library picks a handler by the
        # extension, so the target's last two namings become the first here.
        namings = [("SHOT0010.TGA", "SHOT0011.TGA"), ("f9.tga", "f10.tga")] * 2
        inputs = []
        for folder in (os.path.join(SOURCE, "fuzz", "corpus", "frame"), os.path.join(SOURCE, "tests", "crashers", "frame")):
            if os.path.isdir(folder):
                inputs += [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if not n.startswith(".")]
        for k, path in enumerate(inputs):
            data = read(path)
            flags = data[0] if data else 0
            rest = data[4:]
            first, second = namings[(flags >> 2) & 3]
            frames = [rest]
            if flags & 1:
                split = min(struct.unpack("<H", (rest[:2] + b"\0\0")[:2])[0], len(rest) - 2 if len(rest) > 2 else 0)
                frames = [rest[2:2 + split], rest[2 + split:]]
            d = os.path.join(self.work, "fuzz", f"{k:03d}")
            os.makedirs(d)
            write(os.path.join(d, first), frames[0])
            if len(frames) > 1 and second != first:
                write(os.path.join(d, second), frames[1])
            self.add_read("fuzz " + os.path.relpath(path, SOURCE), os.path.join(d, first))

    def collect_writes(self):
        """Frames the .so read are the input: each interop case's frame 0, and three frames of
        the sample series as one series. The .so writes each frame as frame 0 of its name."""
        jobs = []
        for label, _, report, out in self.reads:
            if label.startswith("interop ") and os.path.isfile(os.path.join(out, "frame0.fmt")):
                jobs.append((label.split(" ", 1)[1], [(os.path.join(out, "frame0.fmt"), os.path.join(out, "frame0.bits"))]))
        orbit = self.reads[0][3]
        jobs.append(("orbit3", [(os.path.join(orbit, f"frame{k}.fmt"), os.path.join(orbit, f"frame{k}.bits"))
                                for k in (0, 1, 2)]))
        for name, frames in jobs:
            lin = os.path.join(self.work, "linux", "write", name)
            os.makedirs(lin)
            for k, (fmt, bits) in enumerate(frames):
                run([self.args.writer, self.args.so, os.path.join(lin, f"OUT{k:04d}.TGA"), fmt, bits])
            self.writes.append((name, frames, lin, "OUT0000.TGA"))

    def collect_names(self):
        """The name target's inputs as names opened in an empty folder, through the library and
        through the .so; those that ask for frames to be written are also written one frame under
        their name. Names Windows cannot hold (control characters, a trailing dot or space) or
        that the script cannot carry are left out; a name the library does not give to the handler
        (its extension is not .tga) must get the answer the library gives with no handler
        registered."""
        names = os.path.join(self.work, "names")
        os.makedirs(names)
        orbit = self.reads[0][3]
        frame0 = [(os.path.join(orbit, "frame0.fmt"), os.path.join(orbit, "frame0.bits"))]
        for folder in (os.path.join(SOURCE, "fuzz", "corpus", "name"), os.path.join(SOURCE, "tests", "crashers", "name")):
            for entry in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
                if entry.startswith(".") or entry == "README.md":
                    continue
                data = read(os.path.join(folder, entry))
                try:
                    name = data[1:].split(b"\0")[0].decode()
                except UnicodeDecodeError:
                    continue
                if not name or any(ord(c) < 32 for c in name) or name[-1] in ". ":
                    continue
                label = "name " + os.path.relpath(os.path.join(folder, entry), SOURCE)
                routed = "." in name and name.rsplit(".", 1)[1][:3].lower() == "tga"
                res = run([self.args.dump, self.args.so, name, os.path.join(self.work, "unused"), "--all"],
                          check=False, cwd=names)
                code = next((f["hr"] for w, f in map(fields_of, res.stdout.decode().splitlines()) if w == "open"), "none")
                self.names.append((label, name, routed, code))
                if data[:1] == b"\x01" and routed and code != CODES["BADFORMAT"] and not any(c in name for c in ':\\/'):
                    lin = os.path.join(self.work, "linux", "write", entry)
                    os.makedirs(lin)
                    run([self.args.writer, self.args.so, os.path.join(lin, name), *frame0[0]])
                    self.writes.append((entry, frame0, lin, name))

    def collect_sequences(self):
        """The write target's inputs as the writes they stand for (the fault they may arm is a
        seam of test builds, so it is left out), made through the .so by tgaseq_so_sequence."""
        folders = [os.path.join(SOURCE, "fuzz", "corpus", "write"), os.path.join(SOURCE, "tests", "crashers", "write")]
        inputs = [os.path.join(f, n) for f in folders if os.path.isdir(f) for n in sorted(os.listdir(f))
                  if not n.startswith(".") and n != "README.md"]
        for k, path in enumerate(inputs):
            mode, fmt, ops = write_fuzz_input(read(path))
            d = os.path.join(self.work, "sequences", str(k))
            os.makedirs(d)
            fmt_file = os.path.join(d, "format")
            write(fmt_file, fmt)
            steps = []
            for j, (start, samples, flags, again, rows) in enumerate(ops):
                write(os.path.join(d, f"rows{j}"), rows)
                steps.append((start, samples, flags, again, os.path.join(d, f"rows{j}")))
            lin = os.path.join(self.work, "linux", "sequence", str(k))
            os.makedirs(lin)
            res = run([self.args.sequence, self.args.so, os.path.join(lin, "TAKE0007.TGA"), str(mode),
                       fmt_file if fmt else "-"] + [f"{a},{b},{c},{int(e)},{f}" for a, b, c, e, f in steps])
            self.sequences.append(("write fuzz " + os.path.relpath(path, SOURCE), mode, fmt_file if fmt else "-",
                                   steps, res.stdout.decode().splitlines(), lin))

    def compare_sequence(self, tag, i, d, section):
        label, _, _, _, report, lin = self.sequences[i]
        self.check(section == report, f"{tag} {label}", f"codes differ:\n    so:  {report}\n    dll: {section}")
        self.check(folder_state(d) == folder_state(lin), f"{tag} {label}",
                   f"files {sorted(os.listdir(d))} differ from the .so's {sorted(os.listdir(lin))}")

    def compare_name(self, tag, i, _, section):
        label, name, routed, code = self.names[i]
        got = dict(fields_of(l) for l in section).get("open", {}).get("hr")
        want = code if routed else self.no_handler[i]
        self.check(got == want, f"{tag} {label}", f"open of {name!r} gives {got}, wanted {want}")

    def collect_refusals(self):
        orbit = self.reads[0][3]
        fmt, bits = os.path.join(orbit, "frame0.fmt"), os.path.join(orbit, "frame0.bits")
        short, compressed = os.path.join(self.work, "short.bits"), os.path.join(self.work, "rle8.fmt")
        write(short, read(bits)[:100])
        write(compressed, read(fmt)[:16] + struct.pack("<I", 1) + read(fmt)[20:])
        cw = OF_CREATE | OF_WRITE
        self.refusals = [
            ("no format", cw, "-", bits, 0, 1, AVIIF_KEYFRAME, "UNSUPPORTED"),
            ("not a key frame", cw, fmt, bits, 0, 1, 0, "UNSUPPORTED"),
            ("opened without a write mode", OF_CREATE, fmt, bits, 0, 1, AVIIF_KEYFRAME, "READONLY"),
            ("past the end", cw, fmt, bits, 5, 1, AVIIF_KEYFRAME, "BADPARAM"),
            ("two samples", cw, fmt, bits, 0, 2, AVIIF_KEYFRAME, "BADPARAM"),
            ("too few bytes", cw, fmt, short, 0, 1, AVIIF_KEYFRAME, "BADPARAM"),
            ("compressed format", cw, compressed, bits, 0, 1, AVIIF_KEYFRAME, "BADFORMAT"),
        ]

    def make_save_inputs(self):
        uniform = os.path.join(self.work, "uniform")
        os.makedirs(uniform)
        for k in range(4):  # the sample series' first four frames: 24 bits, 96 x 64
            shutil.copyfile(os.path.join(SOURCE, "samples", "orbit", f"ORBIT{k:04d}.TGA"),
                            os.path.join(uniform, f"U{k:04d}.TGA"))
        avi = os.path.join(self.work, "ffmpeg.avi")
        run([FFMPEG, "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=90x50:rate=15", "-frames:v", "5",
             "-c:v", "rawvideo", "-pix_fmt", "bgr24", avi])
        # ffmpeg files uncompressed frames under the chunk id of compressed ones ("00dc"), and
        # Wine's AVI reader takes every such frame after the first for a delta frame, whatever
        # the index says, so AVISaveV would hand the handler frames that are not key frames.
        # Under the id of uncompressed frames ("00db") the same bytes read as they are.
        data = read(avi)
        write(avi, data.replace(b"00dc", b"00db"))
        return os.path.join(uniform, "U0000.TGA"), avi

    # ---- one build under Wine ---------------------------------------------------------------
    def script(self, tag, save_inputs):
        lines, plan = [], []
        base = os.path.join(self.work, tag)
        for i, (label, path, _, _) in enumerate(self.reads):
            out = os.path.join(base, "read", str(i))
            os.makedirs(out)
            lines.append(["dump", winpath(path), winpath(out)])
            plan.append(("read", i, out))
            opened = fields_of(self.reads[i][2].splitlines()[0])[1].get("stream_hr") == S_OK
            if opened and (label == "orbit" or label.startswith("interop ") or label == "non-ASCII names"):
                gout = os.path.join(base, "getframe", str(i))
                os.makedirs(gout)
                lines.append(["getframe", winpath(path), winpath(gout)])
                plan.append(("getframe", i, gout))
        for i, (name, frames, _, first) in enumerate(self.writes):
            d = os.path.join(base, "write", name)
            os.makedirs(d)
            lines.append(["write", winpath(d) + "\\" + first] +
                         [winpath(p) for fmt_bits in frames[:1] for p in fmt_bits[:1]] +
                         [winpath(bits) for _, bits in frames])
            plan.append(("write", i, d))
        # Each refusal into an empty folder, and into one that holds the frame it would replace.
        held = read(os.path.join(SOURCE, "samples", "orbit", "ORBIT0010.TGA"))
        for i, (label, mode, fmt, bits, start, samples, flags, _) in enumerate(self.refusals):
            for kind in ("new", "held"):
                d = os.path.join(base, "refuse", str(i), kind)
                os.makedirs(d)
                if kind == "held":
                    write(os.path.join(d, "R0000.TGA"), held)
                self.folder_before[d] = folder_state(d)
                lines.append(["refuse", winpath(os.path.join(d, "R0000.TGA")), str(mode), fmt if fmt == "-" else
                              winpath(fmt), winpath(bits), str(start), str(samples), str(flags)])
                plan.append(("refuse", i, d))
        for i, (_, mode, fmt, steps, _, _) in enumerate(self.sequences):
            d = os.path.join(base, "sequence", str(i))
            os.makedirs(d)
            lines.append(["sequence", winpath(os.path.join(d, "TAKE0007.TGA")), str(mode),
                          fmt if fmt == "-" else winpath(fmt)] +
                         [f"{a},{b},{c},{int(e)},{winpath(f)}" for a, b, c, e, f in steps])
            plan.append(("sequence", i, d))
        for i, (_, name, _, _) in enumerate(self.names):
            lines.append(["open", name])
            plan.append(("name", i, None))
        series, avi = save_inputs
        saved_avi = os.path.join(base, "saved.avi")
        saved_series = os.path.join(base, "saved")
        os.makedirs(saved_series)
        lines.append(["save", winpath(series), winpath(saved_avi)])
        plan.append(("save-avi", series, saved_avi))
        lines.append(["save", winpath(avi), winpath(os.path.join(saved_series, "SAVED0000.TGA"))])
        plan.append(("save-tga", avi, saved_series))
        return lines, plan

    def compare_read(self, tag, i, out, section):
        label, path, report, lin = self.reads[i]
        label = f"{tag} {label}"
        lin_lines = [fields_of(l) for l in report.splitlines() if l.startswith(("open ", "frame "))]
        win = [fields_of(l) for l in section]
        win_main = [(w, f) for w, f in win if w in ("open", "frame")]
        self.check(lin_lines == win_main, label, f"report differs:\n    so:  {lin_lines[:3]}\n    dll: {win_main[:3]}")
        for name in sorted(os.listdir(lin)):
            a, b = os.path.join(lin, name), os.path.join(out, name)
            self.check(os.path.isfile(b) and read(a) == read(b), label, f"{name} differs or is missing")
        extra = set(os.listdir(out)) - set(os.listdir(lin))
        self.check(not extra, label, f"files only the DLL gave: {sorted(extra)[:4]}")
        opened = dict(win).get("open", {})
        if opened.get("stream_hr") == S_OK:
            self.check_records(label, path, dict(win), opened)
            self.check_keys(label, [f for w, f in win if w == "keys"], int(opened["length"]))

    def check_records(self, label, path, win, opened):
        fi, si = win.get("fileinfo", {}), win.get("streaminfo", {})
        length, width, height, buf = opened["length"], opened["width"], opened["height"], opened["buffer"]
        want_fi = {"hr": S_OK, "maxbytes": "0", "flags": "0x0", "caps": "0x13", "streams": "1", "buffer": buf,
                   "width": width, "height": height, "scale": "1", "rate": "15", "length": length, "edits": "0",
                   "type": FILE_TYPE.encode().hex()}
        name = cut_utf8(STREAM_NAME + os.path.basename(path), 63)
        want_si = {"hr": S_OK, "type": "0x73646976", "handler": "0x00000000", "flags": "0x10000", "caps": "0x0",
                   "priority": "0", "language": "0", "scale": "1", "rate": "15", "start": "0", "length": length,
                   "initial": "0", "buffer": buf, "quality": "0", "samplesize": "0", "rect": f"0,0,{width},{height}",
                   "edits": "0", "formatchanges": "0", "name": name.hex()}
        self.check(fi == want_fi, label, f"AVIFILEINFOW {fi}, wanted {want_fi}")
        self.check(si == want_si, label, f"AVISTREAMINFOW {si}, wanted {want_si}")

    def check_keys(self, label, keys, length):
        want = [{"index": str(i), "find": str(i), "next": str(i + 1 if i + 1 < length else -1),
                 "prev": str(i - 1), "nearest": str(i), "iskey": "1"} for i in range(length)]
        self.check(keys == want, label, f"key-frame helpers {keys[:2]}, wanted {want[:2]}")

    def compare_getframe(self, tag, i, out, section):
        label, _, _, lin = self.reads[i]
        label = f"{tag} AVIStreamGetFrame {label}"
        head = fields_of(section[0])[1] if section else {}
        self.check(head.get("opened") == "1", label, f"no frame getter: {section[:1]}")
        # The library sizes its format buffer by frame 0's format block and hands out frames
        # whose block is larger without their palette, so those frames are not compared.
        cb_first = len(read(os.path.join(lin, "frame0.fmt")))
        for k in range(len([n for n in os.listdir(lin) if n.endswith(".bits")])):
            fmt = read(os.path.join(lin, f"frame{k}.fmt"))
            if len(fmt) > cb_first:
                continue
            want = fmt + read(os.path.join(lin, f"frame{k}.bits"))
            got = os.path.join(out, f"frame{k}.dib")
            self.check(os.path.isfile(got) and read(got) == want, label, f"frame {k}: DIB differs from the .so's")

    def compare_write(self, tag, i, d, section):
        name, frames, lin, _ = self.writes[i]
        label = f"{tag} write {name}"
        words = [fields_of(l) for l in section]
        head = dict(words).get("write", {})
        self.check(head == {"open_hr": S_OK, "create_hr": S_OK, "format_hr": S_OK}, label, f"{section[:1]}")
        wrote = [f for w, f in words if w == "wrote"]
        self.check([f["hr"] for f in wrote] == [S_OK] * len(frames), label, f"writes {wrote}")
        self.check(folder_state(d) == folder_state(lin), label,
                   f"files {sorted(os.listdir(d))} differ from the .so's {sorted(os.listdir(lin))}")

    def compare_refusal(self, tag, i, d, section):
        what, *_, code = self.refusals[i]
        label = f"{tag} refusal {what}"
        got = dict(fields_of(l) for l in section).get("refuse", {})
        self.check(got.get("write_hr") == CODES[code], label, f"{got}, wanted write_hr {CODES[code]}")
        self.check(folder_state(d) == self.folder_before[d], label,
                   f"the folder changed: it holds {sorted(os.listdir(d))}")

    def ffmpeg_bgr(self, args):
        return run([FFMPEG, "-v", "error", *args, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"]).stdout

    def compare_save_avi(self, tag, series, avi, section):
        label = f"{tag} AVISaveV series -> AVI"
        got = dict(fields_of(l) for l in section).get("save", {})
        self.check(got.get("save_hr") == S_OK, label, f"{got}")
        if not os.path.isfile(avi):
            self.check(False, label, "no AVI written")
            return
        probe = run([FFPROBE, "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                     "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", avi]).stdout.decode().strip()
        self.check(probe == "rawvideo,96,64,4", label, f"ffprobe: {probe}")
        lin = os.path.join(self.work, "linux", "uniform")
        if not os.path.isdir(lin):
            os.makedirs(lin)
            run([self.args.dump, self.args.so, series, lin, "--all"])
        rows = []
        for k in range(4):  # bottom-up DIB rows of 96 x 3 bytes, no padding: flipped to top-down
            bits = read(os.path.join(lin, f"frame{k}.bits"))
            rows += [bits[r * 288:(r + 1) * 288] for r in reversed(range(64))]
        self.check(self.ffmpeg_bgr(["-i", avi]) == b"".join(rows), label, "ffmpeg's pixels differ from the .so's")

    def compare_save_tga(self, tag, avi, folder, section):
        label = f"{tag} AVISaveV AVI -> series"
        got = dict(fields_of(l) for l in section).get("save", {})
        self.check(got.get("save_hr") == S_OK, label, f"{got}")
        names = sorted(os.listdir(folder))
        self.check(names == [f"SAVED{k:04d}.TGA" for k in range(5)], label, f"files {names}")
        if names:
            series = self.ffmpeg_bgr(["-start_number", "0", "-i", os.path.join(folder, "SAVED%04d.TGA")])
            self.check(series == self.ffmpeg_bgr(["-i", avi]), label, "ffmpeg decodes the series and the AVI apart")


def write_fuzz_input(data):
    """What one input of the write fuzz target asks for, read as fuzz/write_fuzzer.cpp reads it:
    the open mode, the format block, and the writes (start, samples, flags, whether the format
    is set again first, the rows)."""
    pos = [0]

    def byte():
        if pos[0] >= len(data):
            return 0
        pos[0] += 1
        return data[pos[0] - 1]

    def word():
        return byte() | byte() << 8

    flags = byte()
    byte(), byte(), byte()  # the fault request
    if flags & 0x02:
        cb = word() % 1200
        fmt = data[pos[0]:pos[0] + cb]
        pos[0] += len(fmt)
        fmt = fmt + bytes(cb - len(fmt))
    else:
        width, height, depth, clr, half = byte() % 33, byte() % 17, [8, 16, 24, 1, 4, 32, 8, 24][byte() % 8], byte(), byte()
        if flags & 0x04:
            height = -height
        clr_used = 0 if clr < 200 else clr - 190
        entries = (256 if clr_used == 0 else clr_used) if depth == 8 else 0
        if half & 1:
            entries //= 2
        fmt = struct.pack("<IiiHHIIiiII", 40, width, height, 1, depth, 0, 0, 0, 0, clr_used, 0)
        fmt += bytes((i * 7 + 3) & 0xFF for i in range(entries * 4))
    ops = []
    for _ in range(byte() % 9):
        b0, b1, cb, b4 = byte(), byte(), word(), byte()
        start = int(math.fmod(b0 - 256 if b0 > 127 else b0, 6))  # a signed byte, C's remainder
        ops.append([start, 2 if (b1 & 0x0F) == 0 else 1, 0 if b1 & 0x10 else AVIIF_KEYFRAME, (b4 & 7) == 0, cb])
    source = data[pos[0]:] or b"\x42"
    at = 0
    for op in ops:
        cb = op[4]
        op[4] = bytes(source[(at + i) % len(source)] for i in range(cb))
        at += cb
    mode = OF_CREATE | (0x0002 if flags & 0x08 else OF_WRITE)
    return mode, fmt, [tuple(op) for op in ops]


def registry_view(dll):
    """/reg:64 or /reg:32: the registry view the DLL's regsvr32 writes, from its PE machine."""
    data = read(dll)
    pe = struct.unpack("<I", data[0x3C:0x40])[0]
    return "/reg:64" if struct.unpack("<H", data[pe + 4:pe + 6])[0] == 0x8664 else "/reg:32"


def registry_value(wine_env, view, key, value=None):
    res = run(["wine", "reg", "query", key, view] + (["/v", value] if value else ["/ve"]), env=wine_env, check=False)
    if res.returncode != 0:
        return None
    for line in res.stdout.decode(errors="replace").splitlines():
        parts = line.split("REG_SZ")
        if len(parts) == 2:
            return parts[1].strip()
    return None


SYSTEM_DLLS = {"kernel32.dll", "advapi32.dll", "ole32.dll", "user32.dll", "winmm.dll", "msvcrt.dll"}
EXPORTS = ["DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"]


def check_linkage(suite, tag, dll):
    """The DLL exports the four entry points, nothing else, and needs only the system's DLLs."""
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    if objdump is None:
        suite.check(False, tag, "x86_64-w64-mingw32-objdump is missing (binutils-mingw-w64-x86-64)")
        return
    text = run([objdump, "-p", dll]).stdout.decode(errors="replace")
    imports = {l.split(":", 1)[1].strip().lower() for l in text.splitlines() if "DLL Name:" in l}
    table = text.split("[Ordinal/Name Pointer] Table", 1)[-1].split("\n\n", 1)[0]
    exports = [l.split("]", 1)[1].strip() for l in table.splitlines() if l.strip().startswith("[")]
    suite.check(imports <= SYSTEM_DLLS, f"{tag} linkage", f"imports {sorted(imports - SYSTEM_DLLS)}")
    suite.check(exports == EXPORTS, f"{tag} linkage", f"exports {exports}")


def check_foreign_class_kept(suite, env, view, dll, tag):
    """regsvr32 /u leaves the class alone once it names another DLL, and the extension that
    maps to it with it."""
    server = f"HKCR\\CLSID\\{CLSID}\\InprocServer32"
    other = "C:\\handlers\\other.dll"
    run(["wine", "regsvr32", "/s", winpath(dll)], env=env)
    run(["wine", "reg", "add", server, "/ve", "/d", other, "/f", view], env=env)
    run(["wine", "regsvr32", "/s", "/u", winpath(dll)], env=env)
    suite.check(registry_value(env, view, server) == other and
                registry_value(env, view, "HKCR\\AVIFile\\Extensions\\TGA") == CLSID,
                f"{tag} regsvr32 /u", "removed a class that names another DLL")
    run(["wine", "reg", "delete", f"HKCR\\CLSID\\{CLSID}", "/f", view], env=env)
    run(["wine", "reg", "delete", "HKCR\\AVIFile\\Extensions\\TGA", "/f", view], env=env)


def run_build(suite, env, build, save_inputs):
    tag = os.path.basename(os.path.normpath(build))
    dll, host = os.path.join(build, "tgaseq.dll"), os.path.join(build, "tgaseq_avifile_host.exe")
    check_linkage(suite, tag, dll)
    probe = os.path.join(suite.work, f"{tag}-probe.txt")
    # The sample series and every name of the name target, opened with no handler registered.
    write(probe, "".join(f"open\t{p}\n" for p in [winpath(suite.reads[0][1])] + [n for _, n, _, _ in suite.names]).encode())
    names = os.path.join(suite.work, "names")

    def open_codes():
        out = run(["wine", host, winpath(probe)], env=env, cwd=names).stdout.decode(errors="replace")
        return [f.get("hr") for w, f in map(fields_of, out.splitlines()) if w == "open"]

    before = open_codes()
    suite.no_handler = before[1:]
    suite.check(before[:1] != [S_OK], f"{tag} before regsvr32", f"the library opened a TGA name ({before[:1]})")
    run(["wine", "regsvr32", "/s", winpath(dll)], env=env)
    server = f"HKCR\\CLSID\\{CLSID}\\InprocServer32"
    view = registry_view(dll)
    suite.check(registry_value(env, view, f"HKCR\\CLSID\\{CLSID}") == FILE_TYPE, f"{tag} regsvr32", "class key's text")
    suite.check((registry_value(env, view, server) or "").lower() == winpath(dll).lower(), f"{tag} regsvr32",
                f"InprocServer32 is {registry_value(env, view, server)}")
    suite.check(registry_value(env, view, server, "ThreadingModel") == "Apartment", f"{tag} regsvr32",
                "ThreadingModel")
    suite.check(registry_value(env, view, "HKCR\\AVIFile\\Extensions\\TGA") == CLSID, f"{tag} regsvr32",
                "extension key")

    lines, plan = suite.script(tag, save_inputs)
    script = os.path.join(suite.work, f"{tag}-script.txt")
    write(script, "".join("\t".join(l) + "\n" for l in lines).encode())
    res = run(["wine", host, winpath(script)], env=env, check=False, cwd=names)
    out = res.stdout.decode(errors="replace").splitlines()
    sections = []
    for line in out:
        if line.startswith("> "):
            sections.append([])
        elif sections and line != "done":
            sections[-1].append(line)
    suite.check(res.returncode == 0 and out[-1:] == ["done"] and len(sections) == len(plan), f"{tag} host",
                f"exit {res.returncode}, {len(sections)} of {len(plan)} commands ran: "
                f"{res.stderr.decode(errors='replace')[-300:]}")
    for (kind, a, b), section in zip(plan, sections):
        {"read": suite.compare_read, "getframe": suite.compare_getframe, "write": suite.compare_write,
         "refuse": suite.compare_refusal, "save-avi": suite.compare_save_avi, "name": suite.compare_name,
         "sequence": suite.compare_sequence,
         "save-tga": suite.compare_save_tga}[kind](tag, a, b, section)

    run(["wine", "regsvr32", "/s", "/u", winpath(dll)], env=env)
    suite.check(registry_value(env, view, server) is None and
                registry_value(env, view, "HKCR\\AVIFile\\Extensions\\TGA") is None,
                f"{tag} regsvr32 /u", "keys left behind")
    after = open_codes()
    suite.check(after == before, f"{tag} after regsvr32 /u", f"opens give {after[:3]}..., {before[:3]}... before registration")
    check_foreign_class_kept(suite, env, view, dll, tag)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--so", required=True, help="build/tgaseq.so")
    ap.add_argument("--dump", required=True, help="build/tgaseq_dump")
    ap.add_argument("--writer", required=True, help="build/tgaseq_write")
    ap.add_argument("--sequence", required=True, help="build/tgaseq_so_sequence")
    ap.add_argument("--windows", nargs="+", required=True, help="build folders holding tgaseq.dll")
    ap.add_argument("--keep", default="", help="keep the work folder (and the prefix) here")
    args = ap.parse_args()
    args.so, args.dump, args.writer, args.sequence = map(os.path.abspath, (args.so, args.dump, args.writer, args.sequence))
    args.windows = [os.path.abspath(b) for b in args.windows]

    missing = [t for t in ("wine", "wineboot", "wineserver") if shutil.which(t) is None]
    missing += [p for b in args.windows for p in (os.path.join(b, "tgaseq.dll"), os.path.join(b, "tgaseq_avifile_host.exe"))
                if not os.path.isfile(p)]
    if missing:
        print(f"FAIL: missing {', '.join(missing)}: run scripts/deps.sh --test and scripts/build-windows.sh")
        return 1
    work = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="tgaseq-wine-")
    if args.keep:
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               LC_ALL="C.UTF-8")
    suite = Suite(args, work)
    try:
        suite.collect_reads()
        suite.collect_writes()
        suite.collect_names()
        suite.collect_sequences()
        suite.collect_refusals()
        save_inputs = suite.make_save_inputs()
        # A server that stays up between the runs of wine below: otherwise each one starts it
        # and its services again, seconds every time. Stopped with -k at the end.
        os.makedirs(env["WINEPREFIX"], exist_ok=True)
        # (It goes on in the background, holding no pipe of ours.)
        subprocess.run(["wineserver", "-p"], env=env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        run(["wineboot", "-i"], env=env)
        for build in args.windows:
            run_build(suite, env, build, save_inputs)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    for f in suite.faults:
        print("FAIL " + f)
    print(f"wine: {len(suite.reads)} series read, {len(suite.writes)} written, {len(suite.refusals)} refusals, "
          f"{len(suite.names)} names, {len(suite.sequences)} write sequences, for {len(args.windows)} builds")
    print(f"{suite.passed} passed, {len(suite.faults)} failed")
    return 1 if suite.faults else 0


if __name__ == "__main__":
    sys.exit(main())
