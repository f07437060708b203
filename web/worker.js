// Runs the tool, simmforge.wasm, on what the page hands over, under the
// WASI shim: the chosen files are read in slices as the tool reads them
// (FileReaderSync), never whole; what the tool writes goes into Blobs as it
// is written, and back to the page as one file, the chips as one .zip.
// The tool sees the chosen files alone.
import { ConsoleStdout, Directory, Fd, File, Inode, OpenFile, PreopenDirectory, WASI, wasi }
  from './shim/index.js';
import { Zip, ZipDeflate } from './fflate.js';

// Fetched and compiled once, as the page loads: no request follows.  From
// its bytes, not the stream, which needs a host that names its type.
const tool = fetch('simmforge.wasm').then((response) => response.arrayBuffer()).then(WebAssembly.compile);
tool.then(() => postMessage({ ready: true }),
  (fault) => postMessage({ failure: `simmforge.wasm could not be loaded: ${fault}` }));
const reader = new FileReaderSync();

// One chosen file, read where the tool reads it, in slices of 1 MiB that
// start on a multiple of their size: each read of a Blob asks the
// browser, and the tool's reads are small.  The last four slices are kept,
// since the tool reads a CHD's hunks and checks its data in more than one
// place at a time; so each byte is fetched about once, and the page holds
// 4 MiB of its input.
const slice_bytes = 1024 * 1024;
const slices_kept = 4;
class ChosenFile extends Inode {
  constructor(blob) {
    super();
    this.blob = blob;
    this.slices = new Map();  // by index, the least recently read first
  }
  slice(index) {
    let slice = this.slices.get(index);
    if (slice) {
      this.slices.delete(index);
    } else {
      const start = index * slice_bytes;
      slice = new Uint8Array(reader.readAsArrayBuffer(this.blob.slice(start, start + slice_bytes)));
      if (this.slices.size === slices_kept) this.slices.delete(this.slices.keys().next().value);
    }
    this.slices.set(index, slice);
    return slice;
  }
  // Within one slice, a view: the shim copies it into the tool's memory
  // at once.
  read(size, offset) {
    const end = Math.min(this.blob.size, offset + size);
    if (end <= offset) return new Uint8Array(0);
    const first = Math.floor(offset / slice_bytes), last = Math.floor((end - 1) / slice_bytes);
    if (first === last) return this.slice(first).subarray(offset % slice_bytes, offset % slice_bytes + end - offset);
    const out = new Uint8Array(end - offset);
    for (let index = first; index <= last; index += 1) {
      const from = Math.max(offset, index * slice_bytes), to = Math.min(end, (index + 1) * slice_bytes);
      out.set(this.slice(index).subarray(from - index * slice_bytes, to - index * slice_bytes), from - offset);
    }
    return out;
  }
  path_open(oflags, rights) {
    if ((rights & BigInt(wasi.RIGHTS_FD_WRITE)) !== 0n || oflags & wasi.OFLAGS_TRUNC)
      return { ret: wasi.ERRNO_PERM, fd_obj: null };
    return { ret: wasi.ERRNO_SUCCESS, fd_obj: new OpenPageFile(this) };
  }
  get size() {
    return this.blob.size;
  }
  stat() {
    return new wasi.Filestat(this.ino, wasi.FILETYPE_REGULAR_FILE, BigInt(this.size));
  }
}

// An open file of the page's own (a chosen file or an output): read at
// its position from the file's read(), its size the file's.
class OpenPageFile extends Fd {
  constructor(file) {
    super();
    this.file = file;
    this.position = 0;
  }
  fd_read(size) {
    const data = this.file.read(size, this.position);
    this.position += data.length;
    return { ret: wasi.ERRNO_SUCCESS, data };
  }
  fd_pread(size, offset) {
    return { ret: wasi.ERRNO_SUCCESS, data: this.file.read(size, Number(offset)) };
  }
  fd_seek(offset, whence) {
    const base = { [wasi.WHENCE_SET]: 0, [wasi.WHENCE_CUR]: this.position, [wasi.WHENCE_END]: this.file.size }[whence];
    if (base === undefined || base + Number(offset) < 0) return { ret: wasi.ERRNO_INVAL, offset: 0n };
    this.position = base + Number(offset);
    return { ret: wasi.ERRNO_SUCCESS, offset: BigInt(this.position) };
  }
  fd_tell() {
    return { ret: wasi.ERRNO_SUCCESS, offset: BigInt(this.position) };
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

// What the tool writes, kept as the browser keeps a download: in 1 MiB
// parts, each handed to a Blob once the tool has written past it, so that
// the worker holds a part or two and never a copy of the image.  A part
// written again is read back first (FileReaderSync), which the tool's
// outputs, written from start to end, never need.
const part_bytes = 1024 * 1024;

class OutputFile extends Inode {
  constructor() {
    super();
    this.parts = [];  // a Uint8Array, a Blob, or nothing (zeros) for each part
    this.size = 0;
    this.sealed = 0;  // the parts below this one may be Blobs
    this.spare = null;  // a sealed part's buffer, for the next part
  }
  path_open(oflags) {
    if (oflags & wasi.OFLAGS_TRUNC) this.resize(0);
    return { ret: wasi.ERRNO_SUCCESS, fd_obj: new OpenOutputFile(this) };
  }
  stat() {
    return new wasi.Filestat(this.ino, wasi.FILETYPE_REGULAR_FILE, BigInt(this.size));
  }
  part(index) {
    let part = this.parts[index];
    if (part === undefined) part = this.spare?.fill(0) ?? new Uint8Array(part_bytes);
    if (part === this.spare) this.spare = null;
    if (part instanceof Blob) part = new Uint8Array(reader.readAsArrayBuffer(part));
    this.parts[index] = part;
    return part;
  }
  write(data, offset) {
    for (let done = 0; done < data.length;) {
      const at = offset + done, index = Math.floor(at / part_bytes), within = at % part_bytes;
      const count = Math.min(part_bytes - within, data.length - done);
      this.part(index).set(data.subarray(done, done + count), within);
      done += count;
    }
    this.size = Math.max(this.size, offset + data.length);
    for (const last = Math.floor(offset / part_bytes); this.sealed < last; this.sealed += 1) {
      const part = this.parts[this.sealed];
      if (!(part instanceof Uint8Array)) continue;
      this.parts[this.sealed] = new Blob([part]);
      this.spare = part;
    }
  }
  read(count, offset) {
    const end = Math.min(this.size, offset + count), out = new Uint8Array(Math.max(0, end - offset));
    for (let at = offset; at < end;) {
      const index = Math.floor(at / part_bytes), within = at % part_bytes;
      const step = Math.min(part_bytes - within, end - at), part = this.parts[index];
      if (part instanceof Blob)
        out.set(new Uint8Array(reader.readAsArrayBuffer(part.slice(within, within + step))), at - offset);
      else if (part) out.set(part.subarray(within, within + step), at - offset);
      at += step;
    }
    return out;
  }
  resize(size) {
    if (size < this.size && size % part_bytes) this.part(Math.floor(size / part_bytes)).fill(0, size % part_bytes);
    this.parts.length = Math.min(this.parts.length, Math.ceil(size / part_bytes));
    this.sealed = Math.min(this.sealed, this.parts.length);
    this.size = size;
  }
  // The whole file, which lets go of its parts.
  take_blob() {
    const pieces = [];
    for (let index = 0; index * part_bytes < this.size; index += 1) {
      const length = Math.min(part_bytes, this.size - index * part_bytes), part = this.parts[index];
      pieces.push(part instanceof Blob ? part.slice(0, length) : (part ?? new Uint8Array(part_bytes)).slice(0, length));
    }
    this.resize(0);
    return new Blob(pieces);
  }
}

class OpenOutputFile extends OpenPageFile {
  fd_write(data) {
    this.file.write(data, this.position);
    this.position += data.length;
    return { ret: wasi.ERRNO_SUCCESS, nwritten: data.length };
  }
  fd_pwrite(data, offset) {
    this.file.write(data, Number(offset));
    return { ret: wasi.ERRNO_SUCCESS, nwritten: data.length };
  }
  fd_filestat_set_size(size) {
    this.file.resize(Number(size));
    return wasi.ERRNO_SUCCESS;
  }
  fd_allocate() {
    return wasi.ERRNO_SUCCESS;
  }
}

// Every file the tool makes is an OutputFile, put where the shim put its
// own kind of file.
const create_entry = Directory.prototype.create_entry_for_path;
Directory.prototype.create_entry_for_path = function (path, is_dir) {
  const made = create_entry.call(this, path, is_dir);
  if (!(made.entry instanceof File)) return made;
  const names = path.split('/').filter((name) => name !== '' && name !== '.');
  let folder = this;
  for (const name of names.slice(0, -1)) folder = folder?.contents.get(name);
  if (folder?.contents.get(names.at(-1)) !== made.entry) return made;
  const output = new OutputFile();
  folder.contents.set(names.at(-1), output);
  return { ret: made.ret, entry: output };
};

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
    chips.delete(name);
    entry.push(new Uint8Array(reader.readAsArrayBuffer(file.take_blob())), true);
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
  ], { debug: false });
  // The shim copies what the tool writes before it hands it over; an
  // output copies it into its parts itself, and takes it in place.
  const shim_fd_write = runner.wasiImport.fd_write;
  runner.wasiImport.fd_write = (fd, iovecs, count, written) => {
    const output = runner.fds[fd];
    if (!(output instanceof OpenOutputFile)) return shim_fd_write(fd, iovecs, count, written);
    const memory = runner.inst.exports.memory.buffer, fields = new DataView(memory);
    let total = 0;
    for (let at = iovecs; at < iovecs + 8 * count; at += 8) {
      const length = fields.getUint32(at + 4, true);
      output.fd_write(new Uint8Array(memory, fields.getUint32(at, true), length));
      total += length;
    }
    fields.setUint32(written, total, true);
    return wasi.ERRNO_SUCCESS;
  };
  const instance = await WebAssembly.instantiate(await tool, { wasi_snapshot_preview1: runner.wasiImport });
  const status = runner.start(instance);
  const folder = work.contents.get('disc').contents;
  if (status === 0 && mode === 'image') {
    const [name, file] = [...folder].find(([entry, inode]) =>
      inode instanceof OutputFile && entry.endsWith('.nv') && !entry.startsWith('.'));
    postMessage({ status, download: file.take_blob(), name });
  } else if (status === 0 && mode === 'chips') {
    const chips = work.contents.get('chips')?.contents ?? new Map();
    postMessage({ status, download: zipOf(chips), name: `${stem(inputOf(disc))}-chips.zip` });
  } else {
    postMessage({ status });
  }
}

// A fault of the page itself, not the tool's, is said as such.
onmessage = ({ data }) => run(data).catch((fault) => postMessage({ failure: String(fault) }));
