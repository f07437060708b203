// Runs the WebAssembly build of the tool under node's WASI, as a native
// program runs: the arguments after the module's path, the standard
// streams, the exit status.  The tests start the tool through it.  The
// sandbox sees the whole file system ("/") and, for relative paths, the
// folder the runner starts in (".").
import { readFile } from 'node:fs/promises';
import process from 'node:process';
import { WASI } from 'node:wasi';

const [module_path, ...args] = process.argv.slice(2);
const wasi = new WASI({
  version: 'preview1',
  args: [module_path, ...args],
  env: {},
  preopens: { '/': '/', '.': process.cwd() },
  returnOnExit: true,
});
const module = await WebAssembly.compile(await readFile(module_path));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exitCode = wasi.start(instance);
