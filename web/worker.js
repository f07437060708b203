// Runs the tool, simmforge.wasm, on what the page hands over, under the
// WASI shim: the chosen files are read in slices as the tool reads them
// (FileReaderSync), never whole; what the tool writes stays in memory and
// goes back to the page as one file, the chips as one .zip.  The tool sees
// the chosen files alone.
import { ConsoleStdout, Directory, Fd, File, Inode, OpenFile, PreopenDirectory, WASI, wasi }
  from './shim/index.js';
import { Zip, ZipDeflate } from './fflate.js';

// Fetched and compiled once, as the page loads: no request follows.
const tool = WebAssembly.compileStreaming(fetch('simmforge.wasm'));
tool.then(() => postMessage({ ready: true }));

// One chosen file, read where the tool reads it.
class ChosenFile extends Inode {
  constructor(blob) {
    super();
    this.blob = blob;
  }
  path_open(oflags, rights) {
    if ((rights & BigInt(wasi.RIGHTS_FD_WRITE)) !== 0n || oflags & wasi.OFLAGS_TRUNC)
      return { ret: wasi.ERRNO_PERM, fd_obj: null };
    return { ret: wasi.ERRNO_SUCCESS, fd_obj: new OpenChosenFile(this) };
  }
  stat() {
    return new wasi.Filestat(this.ino, wasi.FILETYPE_REGULAR_FILE, BigInt(this.blob.size));
  }
}

class OpenChosenFile extends Fd {
  constructor(file) {
    super();
    this.file = file;
    this.position = 0n;
    this.reader = new FileReaderSync();
  }
  read_at(size, offset) {
    const start = Number(offset);
    return new Uint8Array(this.reader.readAsArrayBuffer(this.file.blob.slice(start, start + size)));
  }
  fd_read(size) {
    const data = this.read_at(size, this.position);
    this.position += BigInt(data.length);
    return { ret: wasi.ERRNO_SUCCESS, data };
  }
  fd_pread(size, offset) {
    return { ret: wasi.ERRNO_SUCCESS, data: this.read_at(size, offset) };
  }
  fd_seek(offset, whence) {
    const base = { [wasi.WHENCE_SET]: 0n, [wasi.WHENCE_CUR]: this.position,
      [wasi.WHENCE_END]: BigInt(this.file.blob.size) }[whence];
    if (base === undefined || base + offset < 0n) return { ret: wasi.ERRNO_INVAL, offset: 0n };
    this.position = base + offset;
    return { ret: wasi.ERRNO_SUCCESS, offset: this.position };
  }
  fd_tell() {
    return { ret: wasi.ERRNO_SUCCESS, offset: this.position };
  }
  fd_filestat_get() {
    return { ret: wasi.ERRNO_SUCCESS, filestat: this.file.stat() };
  }
  fd_fdstat_get() {
    return { ret: wasi.ERRNO_SUCCESS, fdstat: new wasi.Fdstat(wasi.FILETYPE_REGULAR_FILE, 0) };
  }
  // A file never keeps a read waiting: whether one may wait changes nothing.
  fd_fdstat_set_flags() {
    return wasi.ERRNO_SUCCESS;
  }
}

// The shim grows a file by copying it whole to a new buffer at each write
// past its end: a 100 MiB image would cost twice its size, and its writes
// the square of their number.  Up to this size a file grows in place
// here, in a resizable buffer that its view follows.
const most_bytes_grown_in_place = 128 * 1024 * 1024;
function makeRoom(open, end) {
  const file = open.file;
  if (end <= BigInt(file.data.byteLength) || end > BigInt(most_bytes_grown_in_place)) return;
  if (!file.data.buffer.resizable) {
    const buffer = new ArrayBuffer(file.data.byteLength, { maxByteLength: most_bytes_grown_in_place });
    new Uint8Array(buffer).set(file.data);
    file.data = new Uint8Array(buffer);
  }
  file.data.buffer.resize(Number(end));
}
const { fd_write, fd_pwrite } = OpenFile.prototype;
OpenFile.prototype.fd_write = function (data) {
  makeRoom(this, this.file_pos + BigInt(data.byteLength));
  return fd_write.call(this, data);
};
OpenFile.prototype.fd_pwrite = function (data, offset) {
  makeRoom(this, offset + BigInt(data.byteLength));
  return fd_pwrite.call(this, data, offset);
};

// A file's bytes as a Blob, taken from its end in slices, each given back
// as soon as it is copied: never the file twice in memory.
const slice_bytes = 8 * 1024 * 1024;
function blobOf(file) {
  const parts = [];
  for (let end = file.data.byteLength; end > 0; end -= slice_bytes) {
    const start = Math.max(0, end - slice_bytes);
    // A Blob takes no view of a resizable buffer: a copy of the slice.
    parts.unshift(new Blob([file.data.slice(start, end)]));
    if (file.data.buffer.resizable) file.data.buffer.resize(start);
  }
  file.data = new Uint8Array(0);
  return new Blob(parts);
}

// The chips as one .zip, each chip compressed and let go in turn.
function zipOf(chips) {
  const parts = [];
  const zip = new Zip((error, chunk) => {
    if (error) throw error;
    parts.push(new Blob([chunk]));
  });
  for (const [name, file] of [...chips].sort(([a], [b]) => (a < b ? -1 : 1))) {
    const entry = new ZipDeflate(name, { level: 6 });
    zip.add(entry);
    entry.push(file.data, true);
    chips.delete(name);
  }
  zip.end();
  return new Blob(parts, { type: 'application/zip' });
}

// The chosen files as a folder tree, by their paths.
function treeOf(chosen) {
  const root = new Directory([]);
  for (const { path, file } of chosen) {
    const parts = path.split('/');
    let folder = root;
    for (const part of parts.slice(0, -1)) {
      if (!folder.contents.has(part)) folder.contents.set(part, new Directory([]));
      folder = folder.contents.get(part);
    }
    folder.contents.set(parts.at(-1), new ChosenFile(file));
  }
  return root;
}

// What the tool is given: the .cue among files chosen together, else the
// one file, or the folder that holds what was chosen.
function inputOf(chosen) {
  const folder = chosen[0].path.includes('/') ? chosen[0].path.split('/')[0] : null;
  if (folder) return folder;
  const cue = chosen.find(({ path }) => path.toLowerCase().endsWith('.cue'));
  return (cue ?? chosen[0]).path;
}

const stem = (name) => name.replace(/\.[^./]*$/, '');

async function run({ mode, disc, target }) {
  const work = new Directory([['disc', treeOf(disc)], ['target', treeOf(target)]]);
  const input = `disc/${inputOf(disc)}`;
  const args = { image: [input], chips: ['--chips', input, 'chips'] }[mode] ??
    ['--verify', input, ...(target.length ? [`target/${inputOf(target)}`] : [])];
  let loads = 0;
  const print = (line) => {
    if (line.startsWith('Loading SIMM')) loads += 1;
    postMessage({ line, blocks: Math.max(0, loads - 1) });
  };
  const runner = new WASI(['simmforge', ...args], [], [
    new OpenFile(new File([])),
    ConsoleStdout.lineBuffered(print),
    ConsoleStdout.lineBuffered(print),
    new PreopenDirectory('.', work.contents),
  ]);
  const instance = await WebAssembly.instantiate(await tool, { wasi_snapshot_preview1: runner.wasiImport });
  const status = runner.start(instance);
  const folder = work.contents.get('disc').contents;
  if (status === 0 && mode === 'image') {
    const [name, file] = [...folder].find(([entry, inode]) =>
      inode instanceof File && entry.endsWith('.nv') && !entry.startsWith('.'));
    postMessage({ status, download: blobOf(file), name });
  } else if (status === 0 && mode === 'chips') {
    const chips = work.contents.get('chips')?.contents ?? new Map();
    postMessage({ status, download: zipOf(chips), name: `${stem(inputOf(disc))}-chips.zip` });
  } else {
    postMessage({ status });
  }
}

// A fault of the page itself, not the tool's, is said as such.
onmessage = ({ data }) => run(data).catch((fault) => postMessage({ failure: String(fault) }));
