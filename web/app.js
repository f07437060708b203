// The page: what the user chose, handed to the worker that runs the tool,
// and what the tool prints, shown as it prints it.  Each file keeps the
// path it had under what was chosen ("cd/10" for a folder's file), so the
// worker can lay the same tree out for the tool.
const worker = new Worker('worker.js', { type: 'module' });
const $ = (id) => document.getElementById(id);
let disc = [];    // [{ path, file }]
let target = [];  // the same, for --verify

const mode = () => document.querySelector('input[name=mode]:checked').value;
const describe = (files) =>
  files.length === 1 ? files[0].path : `${files.length} files under ${files[0].path.split('/')[0]}`;

function update() {
  $('target').hidden = mode() !== 'verify';
  $('chosen').textContent = disc.length ? `Chosen: ${describe(disc)}` : 'Nothing chosen yet.';
  $('run').disabled = disc.length === 0;
}

const fromInput = (input) =>
  [...input.files].map((file) => ({ path: file.webkitRelativePath || file.name, file }));

// A dropped folder is read entry by entry, as the folder picker gives it.
async function fromEntry(entry, prefix) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    return [{ path: prefix + entry.name, file }];
  }
  const reader = entry.createReader();
  const found = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) return found;
    for (const child of batch) found.push(...(await fromEntry(child, `${prefix}${entry.name}/`)));
  }
}

$('disc-files').addEventListener('change', (event) => { disc = fromInput(event.target); update(); });
$('disc-folder').addEventListener('change', (event) => { disc = fromInput(event.target); update(); });
$('target-file').addEventListener('change', (event) => { target = fromInput(event.target); });
$('target-folder').addEventListener('change', (event) => { target = fromInput(event.target); });
for (const radio of document.querySelectorAll('input[name=mode]')) radio.addEventListener('change', update);

const drop = $('drop');
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const entries = [...event.dataTransfer.items].map((item) => item.webkitGetAsEntry()).filter(Boolean);
  disc = (await Promise.all(entries.map((entry) => fromEntry(entry, '')))).flat();
  update();
});

$('run').addEventListener('click', () => {
  $('run').disabled = true;
  $('transcript').textContent = '';
  $('result').textContent = '';
  $('progress').value = 0;
  worker.postMessage({ mode: mode(), disc, target });
});

// A fault of the page itself, not the tool's: said as such.
worker.addEventListener('error', (event) => {
  $('run').disabled = false;
  $('result').textContent = `The page failed: ${event.message}`;
});

worker.addEventListener('message', ({ data }) => {
  if (data.line !== undefined) {
    $('transcript').textContent += `${data.line}\n`;
    if (data.line.startsWith('Loading SIMM')) $('progress').value = data.blocks;
    return;
  }
  if (data.ready) {
    document.body.dataset.ready = '';
    return update();
  }
  $('run').disabled = false;
  if (data.failure) {
    $('result').textContent = `The page failed: ${data.failure}`;
    return;
  }
  if (data.status === 0) $('progress').value = 12;
  if (data.download) {
    const link = document.createElement('a');
    link.id = 'download';
    link.href = URL.createObjectURL(data.download);
    link.download = data.name;
    link.textContent = `Save ${data.name}`;
    $('result').replaceChildren(link);
  } else {
    $('result').textContent = data.status === 0 ? 'Done.' : `The tool ended with status ${data.status}.`;
  }
});
