// The step after a run: files chosen or dropped take the place of the
// extracted files at their paths, and kalderex-pack, in a worker of its own
// (packer.js), writes the new archive from the archive that was picked. The
// page matches the chosen files to the tree by path and nothing more: what
// the new archive holds, which files were taken and why nothing was written
// is what kalderex-pack says, shown as it wrote it.
import {List, Paragraph, Unreadable} from './elements.js';
import {ShownName} from './glyphs.js';
import {ExactSize, FormatSize, LogName} from './tree.js';

const TheLog = 'the extractor\'s log, not a file of the archive';
const NoPath = 'no extracted file has this path';

const PackSentences = {
  unloadable: 'The packer could not be loaded, so no new archive was written: the page may be ' +
      'offline, or its files changed on the server. Reload the page and try again.',
  internal: 'The packer stopped unexpectedly, so no new archive was written. Try again, or use ' +
      'the command-line tool.',
  memory: 'The page ran out of memory, so no new archive was written. Use the command-line tool.',
};

// What an exit status of kalderex-pack means (doc/packing.md).
const PackMeanings = new Map([
  [0, 'the new archive is written, with nothing left out'],
  [1, 'the new archive is written, but kalderex-pack left some files out'],
  [2, 'nothing was written'],
]);

// Matches chosen files to the tree's files (the log aside: the tool wrote it,
// no entry holds it): a file of a chosen folder by its path inside that
// folder, a file on its own (path null) by its name, when exactly one
// extracted file has it. Gives the matched {path, file} and the unmatched
// {shown, reason}.
export function MatchChosen(items, entries) {
  const paths = new Set();
  const byName = new Map();
  for (const entry of entries) {
    if (entry.directory || entry.path === LogName) continue;
    paths.add(entry.path);
    const name = entry.path.slice(entry.path.lastIndexOf('/') + 1);
    byName.set(name, [...(byName.get(name) || []), entry.path]);
  }
  const matched = [];
  const unmatched = [];
  for (const {file, path} of items) {
    if (path !== null) {
      if (paths.has(path)) matched.push({path, file});
      else unmatched.push({shown: path, reason: path === LogName ? TheLog : NoPath});
      continue;
    }
    const found = byName.get(file.name) || [];
    if (found.length === 1) {
      matched.push({path: found[0], file});
    } else if (found.length === 0) {
      if (file.name === LogName) unmatched.push({shown: LogName, reason: TheLog});
      else unmatched.push({shown: file.name, reason: 'no extracted file has this name'});
    } else {
      unmatched.push({shown: file.name, reason: found.length + ' extracted files have this ' +
          'name (' + found.map(ShownName).join(', ') + '): choose or drop the folder that ' +
          'holds it, so that its path says which'});
    }
  }
  // In the order of their paths: a folder's files come in the browser's order.
  unmatched.sort((a, b) => (a.shown < b.shown ? -1 : a.shown > b.shown ? 1 : 0));
  return {matched, unmatched};
}

// A path without its first level: a chosen folder's own name.
function InsideFolder(path) {
  const relative = path.replace(/^\/+/, '');
  return relative.slice(relative.indexOf('/') + 1);
}

// Every file below a dropped folder, with its path inside that folder.
async function FolderFiles(directory) {
  const found = [];
  const walk = async (folder) => {
    const reader = folder.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) break;
      for (const entry of batch) {
        if (entry.isDirectory) {
          await walk(entry);
        } else {
          const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
          found.push({file, path: InsideFolder(entry.fullPath)});
        }
      }
    }
  };
  await walk(directory);
  return found;
}

// The step's part of the page. CurrentRun gives the finished run whose
// tree is shown ({file, name, entries, zip, starts, limit}), or null.
export class ReplaceStep {
  constructor(CurrentRun) {
    const $ = (id) => document.getElementById(id);
    this.CurrentRun = CurrentRun;
    this.section = $('replace-section');
    this.filesInput = $('replace-files');
    this.folderInput = $('replace-folder');
    this.drop = $('replace-drop');
    this.matches = $('replace-matches');
    this.packButton = $('pack-button');
    this.forgetButton = $('forget-button');
    this.result = $('pack-result');
    this.chosen = new Map();  // tree path: the file that replaces it
    this.unmatched = [];
    this.packs = 0;
    this.worker = null;
    this.url = null;

    const Take = (input, path) => {
      const files = [...input.files];
      input.value = '';
      this.Add(files.map((file) => ({file, path: path(file)})));
    };
    this.filesInput.addEventListener('change', () => Take(this.filesInput, () => null));
    this.folderInput.addEventListener('change',
        () => Take(this.folderInput, (file) => InsideFolder(file.webkitRelativePath)));
    this.drop.addEventListener('click', () => this.filesInput.click());
    this.drop.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        this.filesInput.click();
      }
    });
    for (const type of ['dragenter', 'dragover']) {
      this.drop.addEventListener(type, (event) => {
        event.preventDefault();
        this.drop.classList.add('active');
      });
    }
    this.drop.addEventListener('dragleave', () => this.drop.classList.remove('active'));
    this.drop.addEventListener('drop', (event) => {
      event.preventDefault();
      this.drop.classList.remove('active');
      this.Dropped(event.dataTransfer);
    });
    this.packButton.addEventListener('click', () => this.Pack());
    this.forgetButton.addEventListener('click', () => this.Forget());
  }

  // A dropped folder's files go by their paths inside it, a dropped file
  // by its name.
  async Dropped(transfer) {
    const entries = [...transfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
    const items = [];
    if (!entries.length) {
      for (const file of transfer.files) items.push({file, path: null});
    }
    try {
      for (const entry of entries) {
        if (entry.isDirectory) {
          items.push(...await FolderFiles(entry));
        } else {
          items.push({file: await new Promise((resolve, reject) => entry.file(resolve, reject)),
            path: null});
        }
      }
    } catch {
      this.result.replaceChildren(Paragraph('The dropped files could not be read.', 'warning'));
      return;
    }
    this.Add(items);
  }

  Add(items) {
    const run = this.CurrentRun();
    if (!run || !items.length) return;
    const {matched, unmatched} = MatchChosen(items, run.entries);
    for (const {path, file} of matched) this.chosen.set(path, file);
    this.unmatched.push(...unmatched);
    this.ShowMatches();
  }

  ShowMatches() {
    const shown = [];
    const matched = [...this.chosen.keys()].sort();
    if (matched.length) {
      shown.push(Paragraph(matched.length === 1 ? 'One chosen file matched an extracted file ' +
          'and will take its place:' : matched.length + ' chosen files matched extracted files ' +
          'and will take their places:'));
      shown.push(List(matched.map(ShownName), 'mono'));
    } else {
      shown.push(Paragraph('No chosen file matched an extracted file yet.'));
    }
    if (this.unmatched.length) {
      shown.push(Paragraph((this.unmatched.length === 1 ? 'One chosen file' :
        this.unmatched.length + ' chosen files') + ' matched nothing and will be left out ' +
          '(the new archive only replaces files the archive holds):', 'warning'));
      shown.push(List(this.unmatched.map((item) => ShownName(item.shown) + ': ' + item.reason)));
    }
    this.matches.replaceChildren(...shown);
    this.packButton.disabled = matched.length === 0;
    this.forgetButton.disabled = matched.length === 0 && this.unmatched.length === 0;
  }

  Forget() {
    this.chosen.clear();
    this.unmatched = [];
    this.matches.replaceChildren(Paragraph('No files chosen yet.'));
    this.packButton.disabled = true;
    this.forgetButton.disabled = true;
  }

  // A new run: nothing of the last one's step stays.
  Reset() {
    this.StopWorker();
    this.packs += 1;
    this.Forget();
    this.result.replaceChildren();
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = null;
    this.section.hidden = true;
  }

  Offer() {
    this.section.hidden = false;
  }

  StopWorker() {
    this.worker?.terminate();
    this.worker = null;
  }

  Failed(sentence) {
    this.StopWorker();
    this.result.replaceChildren(Paragraph(sentence, 'headline'));
    this.packButton.disabled = this.chosen.size === 0;
    this.result.focus();
  }

  // The original and the chosen files are read where they are while the
  // packer runs: one that can no longer be read (changed on the disk, moved
  // or deleted since it was chosen) is named before it starts.
  async Unreadable(run) {
    const files = [['The original archive ' + run.name, run.file],
      ...[...this.chosen].map(([path, file]) => ['The chosen file for ' + ShownName(path), file])];
    for (const [what, file] of files) {
      try {
        await file.slice(0, 1).arrayBuffer();
      } catch (error) {
        return Unreadable(error, what) + ' No new archive was written.';
      }
    }
    return null;
  }

  async Pack() {
    const run = this.CurrentRun();
    if (!run || !this.chosen.size) return;
    this.StopWorker();
    this.packs += 1;
    const id = this.packs;
    this.packButton.disabled = true;
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = null;
    this.result.replaceChildren(Paragraph('Writing the new archive\u2026'));
    const unreadable = await this.Unreadable(run);
    if (id !== this.packs) return;
    if (unreadable) {
      this.Failed(unreadable);
      return;
    }
    const worker = new Worker('packer.js');
    this.worker = worker;
    // A worker whose own script does not load fails with a plain event, one
    // that fails later with the error's message.
    const Broken = (event) => {
      event.preventDefault?.();
      if (id === this.packs) this.Failed(event.message ? PackSentences.internal : PackSentences.unloadable);
    };
    worker.addEventListener('error', Broken);
    worker.addEventListener('messageerror', Broken);
    worker.onmessage = (event) => {
      if (id !== this.packs || event.data.id !== id) return;
      if (event.data.type === 'unloadable') {
        this.Failed(PackSentences.unloadable);
        return;
      }
      if (event.data.type === 'failed') {
        this.Failed(event.data.memory ? PackSentences.memory : PackSentences.internal);
        return;
      }
      this.StopWorker();
      this.Packed(run, event.data);
    };
    // The Files and the zip go as they are: a Blob is passed, never copied.
    worker.postMessage({type: 'pack', id, name: run.name, original: run.file, zip: run.zip,
      entries: run.entries, starts: run.starts, limit: run.limit,
      replaced: [...this.chosen].map(([path, file]) => ({path, file}))});
  }

  // What kalderex-pack wrote, in words: its exit status, the files it left
  // out or its reason for writing nothing (its standard error), and its
  // lines as it wrote them.
  Packed(run, {status, output, errors, full, unreadable, archive}) {
    this.packButton.disabled = this.chosen.size === 0;
    const meaning = PackMeanings.get(status) || 'an exit status kalderex-pack does not give';
    const shown = [];
    if (archive && status <= 1) {
      shown.push(Paragraph('The new archive ' + run.name + ' (' + ExactSize(archive.size) +
          ') is written' + (status === 1 ? ', but some files were left out:' : '.'), 'headline'));
    } else {
      shown.push(Paragraph('No new archive was written' + (errors.length ? ':' : '.'),
          'headline'));
    }
    if (status !== 0 && errors.length) {
      shown.push(List(errors.map((line) => line.replace(/^kalderex-pack: /, '')), 'mono'));
    }
    if (unreadable.length) {
      shown.push(Paragraph('The packer could not read ' + unreadable.map(ShownName).join(', ') +
          ': it changed on the disk after it was chosen, or was moved or deleted. Choose it ' +
          'again.', 'warning'));
    }
    if (status === 2 && full) {
      shown.push(Paragraph('The new archive does not fit in the page\'s memory (' +
          FormatSize(run.limit) + ' here). The command-line tool writes it.', 'warning'));
    }
    shown.push(Paragraph('Exit status ' + status + ': ' + meaning + '.'));
    shown.push(Paragraph('kalderex-pack wrote:'));
    const lines = document.createElement('div');
    lines.className = 'console';
    lines.setAttribute('role', 'log');
    lines.setAttribute('aria-label', 'What kalderex-pack wrote');
    lines.tabIndex = 0;
    lines.textContent = [...output, ...errors].join('\n');
    shown.push(lines);
    if (archive && status <= 1) {
      this.url = URL.createObjectURL(archive);
      const link = document.createElement('a');
      link.href = this.url;
      link.download = run.name;
      link.id = 'new-archive-link';
      link.textContent = 'Download ' + run.name + ' again';
      shown.push(Paragraph('The download has begun. Keep the original archive as your backup.'));
      const line = document.createElement('p');
      line.append(link);
      shown.push(line);
      link.cloneNode().click();
    }
    this.result.replaceChildren(...shown);
    this.result.focus();
  }
}
