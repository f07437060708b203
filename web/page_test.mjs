// The web page end to end, in a headless Chromium: served from its folder,
// given a CHD and a folder of the CD's files, its downloads must be the
// native tool's image and chips byte for byte, its check of the native
// image must match, a file that is no disc must be refused in the tool's
// words, and no request may leave the page once it has loaded.  Prints how long the page's run of the CHD
// took, for the benchmarks' figures.
//
//   node page_test.mjs PAGE_FOLDER NATIVE_TOOL GAME.CHD CD_FOLDER
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, extname, join, resolve } from 'node:path';
import { unzipSync } from 'fflate';
import puppeteer from 'puppeteer-core';

const [page_folder, native_tool, chd, cd_folder] = process.argv.slice(2).map((path) => resolve(path));
const scratch = mkdtempSync(join(tmpdir(), 'simmforge-web-'));
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = createServer((request, response) => {
  const path = join(page_folder, new URL(request.url, 'http://page').pathname.replace(/\/$/, '/index.html'));
  try {
    const body = readFileSync(path);
    response.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'application/octet-stream' });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const address = `http://127.0.0.1:${server.address().port}/`;

// The memory of the browser's processes, in MiB, where /proc tells it: the
// proportional resident size of the browser and every process below it,
// so that memory two of them share counts once.
function browser_memory(browser) {
  const root = browser.process()?.pid;
  if (!root || !existsSync('/proc/self/stat')) return NaN;
  const parent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone meanwhile */ }
  }
  let kib = 0;
  for (const pid of parent.keys()) {
    let above = pid;
    while (above && above !== root) above = parent.get(above);
    if (above !== root) continue;
    try {
      kib += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
    } catch { /* gone meanwhile */ }
  }
  return kib / 1024;
}

let failures = 0;
const check = (ok, what) => {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failures += 1;
};

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  // CI runs as root, where Chromium's sandbox cannot start.
  args: ['--no-sandbox', '--disable-dev-shm-usage'],
});
try {
  // One page load for each run, so that each starts as a user's would.
  async function run({ name, chooser, paths, mode, target = null, failing = false }) {
    const downloads = join(scratch, name);
    const page = await browser.newPage();
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const late_requests = [];
    let loaded = false;
    page.on('request', (request) => { if (loaded) late_requests.push(request.url()); });
    await page.goto(address, { waitUntil: 'load' });
    // Loaded once its worker has the module.
    await page.waitForSelector('body[data-ready]');
    loaded = true;
    await (await page.$(chooser)).uploadFile(...paths);
    await page.click(`input[name=mode][value=${mode}]`);
    if (target) await (await page.$('#target-file')).uploadFile(target);
    await page.waitForSelector('#run:not([disabled])');
    const before = browser_memory(browser);
    let peak = before;
    const sampler = setInterval(() => { peak = Math.max(peak, browser_memory(browser)); }, 20);
    const started = Date.now();
    await page.click('#run');
    await page.waitForFunction(() => document.getElementById('result').textContent !== '',
      { timeout: 120000 });
    const seconds = (Date.now() - started) / 1000;
    clearInterval(sampler);
    const transcript = await page.$eval('#transcript', (element) => element.textContent);
    const said = await page.$eval('#result', (element) => element.textContent);
    const progress = await page.$eval('#progress', (element) => element.value);
    check(late_requests.length === 0, `${name}: no request after the page loaded (${late_requests})`);
    if (failing) {
      await page.close();
      return { transcript, said };
    }
    check(transcript.endsWith('\nFinished.\n\n'), `${name}: the transcript ends with "Finished."`);
    check(progress === 12, `${name}: the progress bar is full`);
    if (mode === 'verify') {
      await page.close();
      return { transcript, said };
    }
    if (!(await page.$('#download'))) throw new Error(`${name}: no download (${said}); the tool said:\n${transcript}`);
    await page.click('#download');
    // Chromium gives the file its name once it is whole.
    const saved = () => existsSync(downloads) &&
      readdirSync(downloads).some((entry) => !entry.endsWith('.crdownload'));
    for (let waited = 0; waited < 600 && !saved(); waited += 1)
      await new Promise((done) => setTimeout(done, 100));
    const [download] = readdirSync(downloads);
    await page.close();
    return { file: join(downloads, download), name: download, seconds, memory: peak - before };
  }

  const native = (args) => execFileSync(native_tool, args, { cwd: scratch, stdio: 'pipe' });
  native([chd, join(scratch, 'native.nv')]);
  native(['--chips', chd, join(scratch, 'native-chips')]);

  const image = await run({ name: 'chd-image', chooser: '#disc-files', paths: [chd], mode: 'image' });
  const image_name = basename(chd).replace(/\.[^.]*$/, '.nv');
  check(image.name === image_name, `the image is named as the tool names it (${image.name})`);
  check(readFileSync(image.file).equals(readFileSync(join(scratch, 'native.nv'))), 'the CHD\'s image is the native tool\'s');
  console.log(`the page made the CHD's image in ${image.seconds.toFixed(2)} s, ` +
    `its processes growing by ${image.memory.toFixed(0)} MiB at most`);

  const chips = await run({ name: 'chd-chips', chooser: '#disc-files', paths: [chd], mode: 'chips' });
  const zipped = unzipSync(readFileSync(chips.file));
  const expected = readdirSync(join(scratch, 'native-chips')).sort();
  check(JSON.stringify(Object.keys(zipped).sort()) === JSON.stringify(expected), `the .zip holds the native tool's chips (${Object.keys(zipped).length})`);
  check(expected.every((chip) => Buffer.from(zipped[chip] ?? []).equals(readFileSync(join(scratch, 'native-chips', chip)))),
    'each chip is the native tool\'s, byte for byte');

  const checked = await run({ name: 'chd-verify', chooser: '#disc-files', paths: [chd], mode: 'verify',
    target: join(scratch, 'native.nv') });
  check(checked.transcript.includes('All 48 chips match.\n') && checked.said === 'Done.',
    'the native tool\'s image, checked against the CHD, matches');

  // A failure, in the tool's own words and with its status.
  writeFileSync(join(scratch, 'notes.txt'), 'not a disc\n');
  const refused = await run({ name: 'not-a-disc', chooser: '#disc-files', paths: [join(scratch, 'notes.txt')],
    mode: 'image', failing: true });
  check(refused.transcript.endsWith("Error:  Input 'disc/notes.txt' is not a folder or a disc image\n") &&
    refused.said === 'The tool ended with status -6.', `a file that is no disc is refused as the tool says (${refused.said})`);

  native([cd_folder, join(scratch, 'folder.nv')]);
  const folder = await run({ name: 'folder-image', chooser: '#disc-folder', paths: [cd_folder], mode: 'image' });
  check(readFileSync(folder.file).equals(readFileSync(join(scratch, 'folder.nv'))), 'the folder\'s image is the native tool\'s');
} finally {
  await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
process.exitCode = failures === 0 ? 0 : 1;
