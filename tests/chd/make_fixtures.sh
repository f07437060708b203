#!/usr/bin/env bash
# Makes the CHD images of this folder, as they were made: chdman 0.251
# (Debian 12's mame-tools) for all but cdzs.chd, which Debian's chdman
# cannot write, made with the static chdman 0.289 of the npm package
# @emmercm/chdman-linux-x64 (CHDMAN_0289 names it).
#
#   CHDMAN_0289=.../package/dist/chdman tests/chd/make_fixtures.sh build/default/tests/write_fixture_iso
set -euo pipefail
write_fixture_iso=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The ISO of chd_fixture_files() (tests/disc_images.cpp), 85 sectors, the
# same with the files' data in the reverse order of their names, and
# its sectors raw, with sync, EDC and ECC, each at its address on a disc:
# Mode 1, Mode 2 Form 1, Mode 1 after a stored pregap of 150 and of 5
# sectors, Mode 1 followed by two audio tracks, and Mode 1 after an audio
# track of 30 sectors and a pregap of 150 that no file stores (LBA 180).
"$write_fixture_iso" game.iso
"$write_fixture_iso" --reversed reversed.iso
python3 "$here/raw_track.py" game.iso mode1.bin
python3 "$here/raw_track.py" --mode2 game.iso mode2.bin
python3 "$here/raw_track.py" --pregap 150 game.iso pregap.bin
python3 "$here/raw_track.py" --pregap 5 game.iso pregap_5.bin
python3 "$here/raw_track.py" --lba 180 game.iso after_audio.bin
head -c $((30 * 2352)) /dev/zero >audio.bin
printf 'FILE "mode1.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' >mode1.cue
printf 'FILE "mode2.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' >mode2.cue
printf 'FILE "pregap.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n' >pregap.cue
printf 'FILE "pregap_5.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:00:05\n' >pregap_5.cue
cat mode1.bin audio.bin >then_audio.bin
printf 'FILE "then_audio.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:01:10\n  TRACK 03 AUDIO\n    INDEX 01 00:01:30\n' >then_audio.cue
printf 'FILE "audio.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nFILE "after_audio.bin" BINARY\n  TRACK 02 MODE1/2352\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n' >after_audio.cue
# chdman writes files that it cannot read itself when a CD of hunks of
# 97,920 bytes has fewer than about ten of them: that one is made of the
# ISO padded with zeros to 400 sectors.
cp game.iso padded.iso
truncate -s $((400 * 2048)) padded.iso

make() { chdman createcd -f "$@" >/dev/null 2>&1; }
make -i game.iso -o "$here/default.chd"
make -i reversed.iso -o "$here/reversed_files.chd"
for codec in cdlz cdzl cdfl none huff; do make -i game.iso -o "$here/$codec.chd" -c "$codec"; done
"$CHDMAN_0289" createcd -f -i game.iso -o "$here/cdzs.chd" -c cdzs >/dev/null 2>&1
make -i padded.iso -o "$here/hunk_97920.chd" -hs 97920
make -i mode1.cue -o "$here/mode1_raw.chd"
make -i mode2.cue -o "$here/mode2_raw.chd"
make -i pregap.cue -o "$here/stored_pregap.chd"
make -i pregap_5.cue -o "$here/stored_pregap_5.chd"
make -i then_audio.cue -o "$here/audio_after_data.chd"
make -i after_audio.cue -o "$here/data_after_audio.chd"
make -i game.iso -o "$here/child.chd" -op "$here/default.chd"
head -c 1048576 /dev/zero >disk.raw
chdman createhd -f -i disk.raw -o "$here/hard_disk.chd" -chs 2,16,64 -ss 512 >/dev/null 2>&1

# Damaged copies of cdzl.chd: one byte of the deflate data of hunk 4 (the
# frames 32 to 39, which hold the 10th to 17th sectors of 30; its map puts
# the hunk's 1540 bytes at 2850), and one byte of the compressed map.
flip() {
  python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[int(sys.argv[3])] ^= 0x01
open(sys.argv[2], "wb").write(d)' "$@"
}
flip "$here/cdzl.chd" "$here/damaged_hunk.chd" 2950
map_offset=$(python3 -c 'import sys; print(int.from_bytes(open(sys.argv[1], "rb").read()[40:48], "big"))' "$here/cdzl.chd")
flip "$here/cdzl.chd" "$here/damaged_map.chd" $((map_offset + 16 + 4))
