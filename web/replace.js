// The step after a run: files chosen or dropped take the place of the
// extracted files at their paths or, where the archive has none, are added
// there; files picked in the tree can be taken out; and kalderex-pack, in a
// worker of its own (packer.js), writes the new archive from the archive
// that was picked, or says what it would write (its dry run). The page only
// lays out the folder that the packer reads (the extracted tree, with the
// chosen files in it and the removed ones gone) and passes the options: what
// the new archive holds, what is added, removed, excluded or left out, and
// why nothing was written, is what kalderex-pack says, shown as it wrote it
// and grouped in plain words.
import {List, Paragraph, Unreadable} from './elements.js';
import {ShownName} from './glyphs.js';
import {LooksLikeText} from './preview.js';
import {ExactSize, FormatSize, LogName} from './tree.js';

const TheLog = 'the extractor\'s log, not a file of the archive';
const UnderAFile = 'an extracted file has the name of one of the folders on this path';
const AtAFolder = 'an extracted folder has this path';
const UnderAChosenFile = 'a chosen file has the name of one of the folders on this path';
const ChosenFolder = 'a folder of the chosen files has this path';

const PackSentences = {
  unloadable: 'The packer could not be loaded, so no new archive was written: the page may be ' +
      'offline, or its files changed on the server. Reload the page and try again.',
  internal: 'The packer stopped unexpectedly, so no new archive was written. Try again, or use ' +
      'the command-line tool.',
  memory: 'The page ran out of memory, so no new archive was written. Use the command-line tool.',
};

// What an exit status of kalderex-pack means (doc/packing.md), for a run
// and for its dry run.
const PackMeanings = new Map([
  [0, 'the new archive is written, with nothing left out'],
  [1, 'the new archive is written, but kalderex-pack left some files out'],
  [2, 'nothing was written'],
]);
const DryMeanings = new Map([
  [0, 'the new archive would be written, with nothing left out'],
  [1, 'the new archive would be written, but kalderex-pack would leave some files out'],
  [2, 'the new archive could not be written'],
]);

// The part of a text file that decides whether it is text, as the preview
// decides it for a file of the tree.
const TextProbe = 4096;

// Matches chosen files to the tree's files (the log aside: the tool wrote it,
// no entry holds it): a file of a chosen folder by its path inside that
// folder, a file on its own (path null) by its name, when exactly one
// extracted file has it. A file of a folder at a path the tree lacks is new,
// at that path; a file on its own whose name no extracted file has is new,
// at the top level (as an archive tool adds a file to the folder it shows).
// An empty folder of a dropped folder ({folder: true, path}) is new when the
// tree lacks it. A new file or folder must fit beside the tree and the new
// ones chosen before (added, their paths; a folder's ends in "/"): no file
// where a folder is, none below a file. Gives the matched {path, file,
// added} (file null for a folder) and the unmatched {shown, reason}.
export function MatchChosen(items, entries, added = []) {
  const paths = new Set();
  const folders = new Set();
  const byName = new Map();
  for (const entry of entries) {
    if (entry.directory) {
      folders.add(entry.path.slice(0, -1));
      continue;
    }
    if (entry.path === LogName) continue;
    paths.add(entry.path);
    const name = entry.path.slice(entry.path.lastIndexOf('/') + 1);
    byName.set(name, [...(byName.get(name) || []), entry.path]);
  }
  const newFiles = new Set();
  const newFolders = new Set();
  const Levels = (path) => {
    const levels = [];
    for (let cut = path.indexOf('/'); cut >= 0; cut = path.indexOf('/', cut + 1)) {
      levels.push(path.slice(0, cut));
    }
    return levels;
  };
  const Take = (path, folder) => {
    if (folder) newFolders.add(path);
    else newFiles.add(path);
    for (const level of Levels(path)) newFolders.add(level);
  };
  for (const path of added) Take(path.endsWith('/') ? path.slice(0, -1) : path, path.endsWith('/'));
  // Why a new file or folder cannot be at path, or null ('exists' for a
  // folder that is there already).
  const Blocked = (path, folder) => {
    if (path === LogName) return TheLog;
    if (folders.has(path)) return folder ? 'exists' : AtAFolder;
    if (newFolders.has(path)) return folder ? 'exists' : ChosenFolder;
    if (paths.has(path) && folder) return 'an extracted file has this path';
    if (newFiles.has(path) && folder) return 'a chosen file has this path';
    for (const level of Levels(path)) {
      if (paths.has(level) || level === LogName) return UnderAFile;
      if (newFiles.has(level)) return UnderAChosenFile;
    }
    return null;
  };
  const matched = [];
  const unmatched = [];
  const New = (path, file, shown) => {
    const blocked = Blocked(path, file === null);
    if (blocked === 'exists') return;
    if (blocked) {
      unmatched.push({shown, reason: blocked});
      return;
    }
    Take(path, file === null);
    matched.push({path, file, added: true});
  };
  for (const {file, path, folder} of items) {
    if (folder) {
      New(path, null, path + '/');
    } else if (path !== null) {
      if (paths.has(path)) matched.push({path, file, added: false});
      else New(path, file, path);
    } else {
      const found = byName.get(file.name) || [];
      if (found.length === 1) {
        matched.push({path: found[0], file, added: false});
      } else if (found.length === 0) {
        New(file.name, file, file.name);
      } else {
        unmatched.push({shown: file.name, reason: found.length + ' extracted files have this ' +
            'name (' + found.map(ShownName).join(', ') + '): choose or drop the folder that ' +
            'holds it, so that its path says which'});
      }
    }
  }
  // In the order of their paths: a folder's files come in the browser's order.
  unmatched.sort((a, b) => (a.shown < b.shown ? -1 : a.shown > b.shown ? 1 : 0));
  return {matched, unmatched};
}

// What leaves the folder the packer reads when the files removed go: those
// files, the empty folders removed, and every folder that then holds
// nothing (no file, no folder, nothing chosen), so that its directory goes
// from the archive too. Paths of folders end in "/".
export function LeftOutOfTree(entries, removed, chosen) {
  const gone = new Set(removed);
  const Above = (path, into) => {
    const trimmed = path.endsWith('/') ? path.slice(0, -1) : path;
    for (let cut = trimmed.lastIndexOf('/'); cut > 0; cut = trimmed.lastIndexOf('/', cut - 1)) {
      into.add(trimmed.slice(0, cut + 1));
    }
  };
  const touched = new Set();  // folders that something removed was in
  for (const path of gone) Above(path, touched);
  const kept = new Set();  // folders that keep something below them
  for (const entry of entries) {
    if (!entry.directory && !gone.has(entry.path)) Above(entry.path, kept);
  }
  for (const path of chosen) Above(path, kept);
  // The deepest folders first: whether a folder stays decides for those
  // above it.
  const Depth = (path) => path.split('/').length;
  const left = new Set(gone);
  for (const entry of entries.filter((each) => each.directory && !gone.has(each.path))
      .sort((a, b) => Depth(b.path) - Depth(a.path))) {
    if (!touched.has(entry.path) || kept.has(entry.path)) Above(entry.path, kept);
    else left.add(entry.path);
  }
  return entries.filter((entry) => left.has(entry.path)).map((entry) => entry.path);
}

// A path of the folder as a pattern of kalderex-pack that matches that one
// file: from the folder's top ("./"), its wildcards quoted.
export function OnePath(path) {
  return './' + path.replace(/[\\*?[]/g, '\\$&');
}

// kalderex-pack's options for the step: removals take --sync (the entries
// whose files are gone from the folder go), and each text file chosen as
// UTF-8 one --utf8.
export function PackOptions({sync, utf8, dryRun}) {
  const options = ['--threads', '1'];
  if (sync) options.push('--sync');
  for (const path of utf8) options.push('--utf8', OnePath(path));
  if (dryRun) options.push('--dry-run');
  return options;
}

// kalderex-pack's lines grouped for the page: the entries and directories
// replaced, added and removed (paths with "/" between levels, as the tree
// shows them, without the top level's "./"), the number kept and excluded (from its summary), and its
// warnings.
export function ReadListing(output, errors) {
  const read = {replaced: [], added: [], removed: [], kept: null, excluded: null, warnings: []};
  // The archive's top level is its directory ".", which the tree does not show.
  const Path = (text) => text.split('\\').join('/').replace(/^\.\//, '');
  for (const line of output) {
    let found;
    if ((found = /^(.*): added, directory$/.exec(line))) {
      read.added.push(Path(found[1]) + '/');
    } else if ((found = /^(.*): removed, directory$/.exec(line))) {
      read.removed.push(Path(found[1]) + '/');
    } else if ((found = /^(.*): removed$/.exec(line))) {
      read.removed.push(Path(found[1]));
    } else if ((found = /^(.*): added, (stored|compressed), /.exec(line))) {
      read.added.push(Path(found[1]));
    } else if ((found = /^(.*): (stored|compressed), /.exec(line))) {
      read.replaced.push(Path(found[1]));
    } else if ((found = /(?:^|: )[\d,]+ entr(?:y|ies) replaced, (.*)$/.exec(line))) {
      const kept = /(?:^|, )([\d,]+) kept/.exec(found[1]);
      const excluded = /, ([\d,]+) excluded/.exec(found[1]);
      if (kept) read.kept = Number(kept[1].replace(/,/g, ''));
      if (excluded) read.excluded = Number(excluded[1].replace(/,/g, ''));
    }
  }
  read.warnings = errors.filter((line) => line.startsWith('kalderex-pack: warning: '))
      .map((line) => line.slice('kalderex-pack: warning: '.length));
  return read;
}

// A path without its first level: a chosen folder's own name.
function InsideFolder(path) {
  const relative = path.replace(/^\/+/, '');
  return relative.slice(relative.indexOf('/') + 1);
}

// Every file below a dropped folder, with its path inside that folder, and
// every empty folder there ({folder: true, path}).
async function FolderFiles(directory) {
  const found = [];
  const walk = async (folder) => {
    const reader = folder.createReader();
    let any = false;
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) break;
      any = true;
      for (const entry of batch) {
        if (entry.isDirectory) {
          await walk(entry);
        } else {
          const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
          found.push({file, path: InsideFolder(entry.fullPath)});
        }
      }
    }
    const inside = InsideFolder(folder.fullPath);
    if (!any && folder !== directory && inside) found.push({file: null, path: inside, folder: true});
  };
  await walk(directory);
  return found;
}

// Whether a chosen file reads as text, by its start.
async function IsText(file) {
  try {
    return LooksLikeText(new Uint8Array(await file.slice(0, TextProbe).arrayBuffer()));
  } catch {
    return false;  // the packer names a file it cannot read
  }
}

function Heading(text) {
  const heading = document.createElement('h3');
  heading.textContent = text;
  return heading;
}

// A number of files or entries in words.
function Count(count, one, many) {
  return (count === 1 ? 'One ' + one : count.toLocaleString('en-US') + ' ' + many);
}

// How many files and folders the paths are (a folder's ends in "/"), in
// words: "2 files and one folder".
function FilesAndFolders(paths) {
  const folders = paths.filter((path) => path.endsWith('/')).length;
  const files = paths.length - folders;
  const Some = (count, one) => (count === 1 ? 'one ' + one : count.toLocaleString('en-US') +
    ' ' + one + 's');
  return [files ? Some(files, 'file') : '', folders ? Some(folders, 'folder') : '']
      .filter(Boolean).join(' and ');
}

function Capital(text) {
  return text[0].toUpperCase() + text.slice(1);
}

// The step's part of the page. CurrentRun gives the finished run whose
// tree is shown ({file, name, entries, zip, starts, limit}), or null;
// TreePicks the paths of the files and empty folders picked in the tree.
export class ReplaceStep {
  constructor(CurrentRun, TreePicks) {
    const $ = (id) => document.getElementById(id);
    this.CurrentRun = CurrentRun;
    this.TreePicks = TreePicks;
    this.section = $('replace-section');
    this.filesInput = $('replace-files');
    this.folderInput = $('replace-folder');
    this.drop = $('replace-drop');
    this.matches = $('replace-matches');
    this.removeButton = $('remove-picked');
    this.utf8Box = $('utf8-box');
    this.checkButton = $('check-button');
    this.packButton = $('pack-button');
    this.forgetButton = $('forget-button');
    this.result = $('pack-result');
    this.chosen = new Map();  // tree path: the file that replaces it or is added there
    this.added = new Set();  // the chosen paths the tree lacks (a folder's ends in "/")
    this.text = new Set();  // the chosen paths whose files read as text
    this.removed = new Set();  // the tree's paths taken out (a folder's ends in "/")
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
    this.removeButton.addEventListener('click', () => this.RemovePicked());
    this.utf8Box.addEventListener('change', () => this.ShowMatches());
    this.checkButton.addEventListener('click', () => this.Pack(true));
    this.packButton.addEventListener('click', () => this.Pack(false));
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

  async Add(items) {
    const run = this.CurrentRun();
    if (!run || !items.length) return;
    const {matched, unmatched} = MatchChosen(items, run.entries, [...this.added]);
    const texts = await Promise.all(matched.map(({file}) => (file ? IsText(file) : false)));
    if (this.CurrentRun() !== run) return;
    matched.forEach(({path, file, added}, index) => {
      const key = file ? path : path + '/';
      this.removed.delete(key);
      this.chosen.set(key, file);
      if (added) this.added.add(key);
      else this.added.delete(key);
      if (texts[index]) this.text.add(key);
      else this.text.delete(key);
    });
    this.unmatched.push(...unmatched);
    this.ShowMatches();
  }

  // The files and empty folders picked in the tree go from the new archive
  // (the log aside, which no entry holds); a file chosen for one of them is
  // forgotten.
  RemovePicked() {
    for (const path of this.TreePicks()) {
      if (path === LogName) continue;
      this.removed.add(path);
      this.chosen.delete(path);
      this.text.delete(path);
    }
    this.ShowMatches();
  }

  // The tree's picks changed: whether there is anything to remove.
  PicksChanged() {
    this.removeButton.disabled = this.section.hidden || this.TreePicks().length === 0;
  }

  // The text files of the choice that go to the packer as UTF-8.
  Utf8Paths() {
    if (!this.utf8Box.checked) return [];
    return [...this.text].filter((path) => this.chosen.has(path)).sort();
  }

  ShowMatches() {
    const shown = [];
    const paths = [...this.chosen.keys()].sort();
    const replaced = paths.filter((path) => !this.added.has(path));
    const added = paths.filter((path) => this.added.has(path));
    const utf8 = new Set(this.Utf8Paths());
    const Marked = (path) => ShownName(path) + (utf8.has(path) ? ' (UTF-8, stored as code page 437)' : '');
    if (replaced.length) {
      shown.push(Paragraph(replaced.length === 1 ? 'One chosen file matched an extracted file ' +
          'and will take its place:' : replaced.length + ' chosen files matched extracted files ' +
          'and will take their places:'));
      shown.push(List(replaced.map(Marked), 'mono'));
    }
    if (added.length) {
      shown.push(Paragraph(Capital(FilesAndFolders(added)) + ' of the choice ' +
          (added.length === 1 ? 'is' : 'are') + ' not in the archive and will be added at ' +
          (added.length === 1 ? 'its path' : 'their paths') + ':'));
      shown.push(List(added.map(Marked), 'mono'));
    }
    if (this.removed.size) {
      const removed = [...this.removed].sort();
      shown.push(Paragraph(Capital(FilesAndFolders(removed)) + ' of the extracted tree will be ' +
          'removed from the archive:'));
      shown.push(List(removed.map(ShownName), 'mono'));
    }
    if (!shown.length) shown.push(Paragraph('No chosen file matched an extracted file yet.'));
    if (this.unmatched.length) {
      shown.push(Paragraph((this.unmatched.length === 1 ? 'One chosen file' :
        this.unmatched.length + ' chosen files') + ' cannot go into the archive and will be ' +
          'left out:', 'warning'));
      shown.push(List(this.unmatched.map((item) => ShownName(item.shown) + ': ' + item.reason)));
    }
    this.matches.replaceChildren(...shown);
    const nothing = this.chosen.size === 0 && this.removed.size === 0;
    this.packButton.disabled = nothing;
    this.checkButton.disabled = nothing;
    this.forgetButton.disabled = nothing && this.unmatched.length === 0;
  }

  Forget() {
    this.chosen.clear();
    this.added.clear();
    this.text.clear();
    this.removed.clear();
    this.unmatched = [];
    this.matches.replaceChildren(Paragraph('No files chosen yet.'));
    this.packButton.disabled = true;
    this.checkButton.disabled = true;
    this.forgetButton.disabled = true;
  }

  // A new run: nothing of the last one's step stays.
  Reset() {
    this.StopWorker();
    this.packs += 1;
    this.Forget();
    this.utf8Box.checked = false;
    this.result.replaceChildren();
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = null;
    this.section.hidden = true;
    this.PicksChanged();
  }

  Offer() {
    this.section.hidden = false;
    this.PicksChanged();
  }

  StopWorker() {
    this.worker?.terminate();
    this.worker = null;
  }

  Idle() {
    const nothing = this.chosen.size === 0 && this.removed.size === 0;
    this.packButton.disabled = nothing;
    this.checkButton.disabled = nothing;
  }

  Failed(sentence) {
    this.StopWorker();
    this.result.replaceChildren(Paragraph(sentence, 'headline'));
    this.Idle();
    this.result.focus();
  }

  // The original and the chosen files are read where they are while the
  // packer runs: one that can no longer be read (changed on the disk, moved
  // or deleted since it was chosen) is named before it starts.
  async Unreadable(run) {
    const files = [['The original archive ' + run.name, run.file],
      ...[...this.chosen].filter(([, file]) => file)
          .map(([path, file]) => ['The chosen file for ' + ShownName(path), file])];
    for (const [what, file] of files) {
      try {
        await file.slice(0, 1).arrayBuffer();
      } catch (error) {
        return Unreadable(error, what) + ' No new archive was written.';
      }
    }
    return null;
  }

  // kalderex-pack on the folder laid out from the tree and the choice: a
  // dry run says what the new archive would hold, a run writes it and
  // hands it to the download.
  async Pack(dryRun) {
    const run = this.CurrentRun();
    if (!run || (!this.chosen.size && !this.removed.size)) return;
    this.StopWorker();
    this.packs += 1;
    const id = this.packs;
    this.packButton.disabled = true;
    this.checkButton.disabled = true;
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = null;
    this.result.replaceChildren(Paragraph(dryRun ? 'Finding out what will change\u2026' :
      'Writing the new archive\u2026'));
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
      this.Packed(run, dryRun, event.data);
    };
    const chosen = [...this.chosen].filter(([, file]) => file);
    const removed = [...this.removed];
    // The Files and the zip go as they are: a Blob is passed, never copied.
    worker.postMessage({type: 'pack', id, name: run.name, original: run.file, zip: run.zip,
      entries: run.entries, starts: run.starts, limit: run.limit,
      options: PackOptions({sync: removed.length > 0, utf8: this.Utf8Paths(), dryRun}),
      chosen: chosen.map(([path, file]) => ({path, file})),
      folders: [...this.chosen].filter(([, file]) => !file).map(([path]) => path.slice(0, -1)),
      leftOut: LeftOutOfTree(run.entries, removed, [...this.chosen.keys()])});
  }

  // What kalderex-pack wrote, in words: what changes (replaced, added,
  // removed, kept), its exit status, the files it left out or its reason
  // for writing nothing (its standard error), and its lines as it wrote
  // them.
  Packed(run, dryRun, {status, output, errors, full, unreadable, archive}) {
    this.Idle();
    const meaning = (dryRun ? DryMeanings : PackMeanings).get(status) ||
      'an exit status kalderex-pack does not give';
    const written = !dryRun && archive && status <= 1;
    const shown = [];
    if (dryRun && status <= 1) {
      shown.push(Paragraph('Nothing is written yet. The new archive ' + run.name + ' would ' +
          'hold these changes' + (status === 1 ? ', but some files would be left out:' : ':'),
      'headline'));
    } else if (written) {
      shown.push(Paragraph('The new archive ' + run.name + ' (' + ExactSize(archive.size) +
          ') is written' + (status === 1 ? ', but some files were left out:' : '.'), 'headline'));
    } else {
      shown.push(Paragraph((dryRun ? 'The new archive could not be written' :
        'No new archive was written') + (errors.length ? ':' : '.'), 'headline'));
    }
    const problems = errors.filter((line) => !line.startsWith('kalderex-pack: warning: '));
    if (status !== 0 && problems.length) {
      shown.push(List(problems.map((line) => line.replace(/^kalderex-pack: /, '')), 'mono'));
    }
    if (status <= 1) shown.push(...this.Changes(ReadListing(output, errors), dryRun));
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
    if (written) {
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

  // The packer's listing in plain words: each group of paths under its
  // heading, what stays as it was, and its warnings; as what would be, for
  // a dry run.
  Changes(read, dryRun) {
    const shown = [];
    for (const [paths, done] of [[read.replaced, 'replaced'], [read.added, 'added'],
      [read.removed, 'removed']]) {
      if (!paths.length) continue;
      shown.push(Heading(Capital(FilesAndFolders(paths)) + ' ' + done + ':'));
      shown.push(List(paths.map(ShownName), 'mono'));
    }
    const be = dryRun ? ' would be ' : read.kept === 1 ? ' is ' : ' are ';
    if (read.kept !== null) {
      shown.push(Paragraph(read.kept === 0 ? 'No other entry' + (dryRun ? ' would be' : ' is') +
          ' kept.' : Count(read.kept, 'other entry', 'other entries') + be + 'kept as ' +
          (read.kept === 1 ? 'it was.' : 'they were.')));
    }
    if (read.excluded) {
      shown.push(Paragraph(Count(read.excluded, 'chosen file', 'chosen files') +
          (dryRun ? ' would be' : read.excluded === 1 ? ' was' : ' were') + ' excluded, as ' +
          'kalderex-pack excludes version-control folders, editor leftovers and system files ' +
          '(Thumbs.db, desktop.ini, .DS_Store) unless the archive holds them.'));
    }
    if (read.warnings.length) {
      shown.push(Paragraph('Warnings:', 'warning'));
      shown.push(List(read.warnings.map((line) => line.replace(
          / \(--utf8 .* stores it as code page 437\)$/,
          ' (tick \u201cThe chosen text files are UTF-8\u201d to store it as code page 437)'))));
    }
    return shown;
  }
}
