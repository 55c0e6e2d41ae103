// The extracted tree as the page lists it: folders that open and close,
// drawn only when opened and a page of entries at a time, so a tree of tens
// of thousands of files shows at once; a filter that lists the files whose
// path holds a text or matches a pattern ("*.VOC"); and check boxes that
// pick files and folders (a folder picks everything below it, Shift picks a
// range) for one download.
import {ShownName} from './glyphs.js';

// The tool's own log, which it writes beside the tree: no entry holds it.
export const LogName = 'KALDEREX.LOG';
const PageSize = 100;  // entries drawn at a time in one list

export function FormatSize(bytes) {
  if (bytes < 1024) return bytes + ' B';
  const units = ['KiB', 'MiB', 'GiB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return value.toFixed(1) + ' ' + units[unit];
}

export function ExactSize(bytes) {
  return bytes.toLocaleString('en') + (bytes === 1 ? ' byte' : ' bytes');
}

// The tree of the worker's entries (sorted by path, each directory before
// what it holds): {name, path, directory, size, partial, index, children,
// files, bytes}; a folder counts the files and bytes below it. The root
// also lists every file node in path order (root.allFiles).
export function BuildTree(entries) {
  const root = {name: '', path: '', directory: true, children: [], files: 0, bytes: 0, picked: 0};
  const files = [];
  const folders = new Map([['', root]]);
  entries.forEach((entry, index) => {
    const trimmed = entry.directory ? entry.path.slice(0, -1) : entry.path;
    const cut = trimmed.lastIndexOf('/');
    const parent = folders.get(cut < 0 ? '' : trimmed.slice(0, cut + 1)) || root;
    const node = {name: trimmed.slice(cut + 1), path: entry.path, directory: entry.directory,
      size: entry.size, partial: entry.partial, index, parent, picked: false};
    if (entry.directory) {
      Object.assign(node, {children: [], files: 0, bytes: 0, picked: 0});
      folders.set(entry.path, node);
    } else {
      files.push(node);
      for (let folder = parent; folder; folder = folder.parent) {
        folder.files += 1;
        folder.bytes += entry.size;
      }
    }
    parent.children.push(node);
  });
  // Folders first, then files, each in the order of their names.
  for (const folder of folders.values()) {
    folder.children.sort((a, b) => (a.directory !== b.directory ? (a.directory ? -1 : 1) :
      a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  }
  root.allFiles = files;
  return root;
}

// What the filter finds: with "*" or "?" in the text, the files whose name
// matches it as a pattern (whose path, when it holds a "/"), else the files
// whose path holds the text; either way whatever the case. The text is
// matched against the names as shown, with their glyphs.
export function Matcher(text) {
  const wanted = text.toLowerCase();
  if (!/[*?]/.test(wanted)) return (shownPath) => shownPath.toLowerCase().includes(wanted);
  const pattern = new RegExp('^' + wanted.replace(/[.+^${}()|[\]\\]/g, '\\$&')
      .replace(/\*/g, '[^/]*').replace(/\?/g, '[^/]') + '$', 'u');
  const whole = wanted.includes('/');
  return (shownPath) => {
    const lower = shownPath.toLowerCase();
    return pattern.test(whole ? lower : lower.slice(lower.lastIndexOf('/') + 1));
  };
}

function CountText(files, bytes) {
  return files + (files === 1 ? ' file, ' : ' files, ') + FormatSize(bytes);
}

export class TreeView {
  // list: the <ul> to fill; onSelect(node, byKeyboard) is called when a
  // file is chosen, onPicked() when the picked files change.
  constructor(list, onSelect, onPicked) {
    this.list = list;
    this.onSelect = onSelect;
    this.onPicked = onPicked;
    this.Clear();
    this.list.addEventListener('click', (event) => {
      if (event.target.matches?.('input.pick')) this.Clicked(event.target, event.shiftKey);
    });
  }

  Clear() {
    this.root = null;
    this.files = [];  // every file node, in path order, for the filter
    this.chosen = null;  // the button of the chosen file
    this.openAll = false;  // whether folders drawn from now on start open
    this.boxes = new Map();  // node: its drawn check box
    this.lastBox = null;  // the box last clicked without Shift
    this.list.replaceChildren();
  }

  Show(root) {
    this.root = root;
    this.files = root.allFiles;
    this.Filter('');
  }

  // The whole tree for an empty text, else the files that the text finds.
  Filter(text) {
    this.chosen = null;
    this.boxes.clear();
    this.lastBox = null;
    this.list.replaceChildren();
    if (!this.root) return 0;
    if (!text) {
      this.Fill(this.list, this.root.children, 0, 1);
      return this.files.length;
    }
    const Matches = Matcher(text);
    const found = this.files.filter((node) => Matches(ShownName(node.path)));
    this.Fill(this.list, found, 0, 0, true);
    return found.length;
  }

  // Opens every folder, those not drawn yet as they are drawn, or closes
  // every one.
  OpenAll(open) {
    this.openAll = open;
    for (const details of this.list.querySelectorAll('details')) details.open = open;
  }

  // The button of a drawn file, for the focus to go back to.
  ButtonOf(node) {
    return this.boxes.get(node)?.closest('li').querySelector('button.name') || null;
  }

  // The files picked, in path order, and the empty folders picked.
  Picked() {
    if (!this.root) return [];
    const picked = this.files.filter((node) => node.picked);
    const empty = [];
    const walk = (folder) => {
      for (const child of folder.children) {
        if (!child.directory) continue;
        if (child.files === 0 && child.picked) empty.push(child);
        walk(child);
      }
    };
    walk(this.root);
    return [...picked, ...empty];
  }

  PickNone() {
    for (const node of this.Picked()) this.Pick(node, false);
    this.onPicked();
  }

  // Picks or leaves a node: a file, or a folder with everything below it.
  Pick(node, picked) {
    if (!node.directory) {
      if (node.picked === picked) return;
      node.picked = picked;
      for (let folder = node.parent; folder; folder = folder.parent) {
        folder.picked += picked ? 1 : -1;
        this.ShowBox(folder);
      }
      this.ShowBox(node);
      return;
    }
    if (node.files === 0) {
      node.picked = picked;
      this.ShowBox(node);
    }
    for (const child of node.children) this.Pick(child, picked);
  }

  // A box shows its node: a folder checked when all below it are picked,
  // mixed when some are.
  ShowBox(node) {
    const box = this.boxes.get(node);
    if (!box) return;
    if (!node.directory || node.files === 0) {
      box.checked = node.picked;
      return;
    }
    box.checked = node.picked === node.files;
    box.indeterminate = node.picked > 0 && node.picked < node.files;
  }

  // A click on a box picks its node; with Shift, every drawn box from the
  // one clicked before to this one takes its state.
  Clicked(box, shift) {
    const picked = box.checked;
    const drawn = [...this.list.querySelectorAll('input.pick')];
    const from = shift && this.lastBox ? drawn.indexOf(this.lastBox) : -1;
    const to = drawn.indexOf(box);
    const range = from < 0 ? [box] : drawn.slice(Math.min(from, to), Math.max(from, to) + 1);
    for (const each of range) this.Pick(each.node, picked);
    if (!shift || from < 0) this.lastBox = box;
    this.onPicked();
  }

  Box(node, label) {
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.className = 'pick';
    box.node = node;
    box.setAttribute('aria-label', label);
    this.boxes.set(node, box);
    this.ShowBox(node);
    return box;
  }

  // Draws nodes[start...] into list, a page at a time; depth 1 is the first
  // level, whose folders open at once.
  Fill(list, nodes, start, depth, withPath = false) {
    const end = Math.min(nodes.length, start + PageSize);
    const items = [];
    for (let i = start; i < end; ++i) {
      items.push(nodes[i].directory ? this.Folder(nodes[i], depth) : this.File(nodes[i], withPath));
    }
    if (end < nodes.length) {
      const item = document.createElement('li');
      const more = document.createElement('button');
      more.type = 'button';
      more.className = 'more';
      more.textContent = 'Show ' + Math.min(PageSize, nodes.length - end) + ' more of ' +
          (nodes.length - end) + ' left';
      more.addEventListener('click', () => {
        const next = item.nextSibling;
        item.remove();
        this.Fill(list, nodes, end, depth, withPath);
        (next ? next.previousSibling : list.lastChild)?.querySelector('button, summary')?.focus();
      });
      item.append(more);
      items.push(item);
    }
    list.append(...items);
  }

  Folder(node, depth) {
    const item = document.createElement('li');
    item.className = 'folder';
    const details = document.createElement('details');
    const summary = document.createElement('summary');
    const row = document.createElement('span');
    row.className = 'row';
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = ShownName(node.name) + '/';
    const size = document.createElement('span');
    size.className = 'size';
    size.textContent = CountText(node.files, node.bytes);
    row.append(name, size);
    summary.append(row);
    const list = document.createElement('ul');
    details.append(summary, list);
    let drawn = false;
    details.addEventListener('toggle', () => {
      if (details.open && !drawn) {
        drawn = true;
        this.Fill(list, node.children, 0, depth + 1);
      }
    });
    details.open = this.openAll || depth <= 1;
    item.append(this.Box(node, 'Pick the folder ' + ShownName(node.path)), details);
    return item;
  }

  File(node, withPath) {
    const item = document.createElement('li');
    item.className = 'file';
    const row = document.createElement('span');
    row.className = 'row';
    const name = document.createElement('button');
    name.type = 'button';
    name.className = 'name';
    name.textContent = ShownName(withPath ? node.path : node.name);
    // A click from the keyboard (Enter or Space) has no pointer: detail 0.
    name.addEventListener('click', (event) => {
      if (this.chosen) this.chosen.removeAttribute('aria-current');
      this.chosen = name;
      name.setAttribute('aria-current', 'true');
      this.onSelect(node, event.detail === 0);
    });
    row.append(name);
    if (node.partial) {
      const partial = document.createElement('span');
      partial.className = 'partial';
      partial.textContent = 'partial';
      row.append(partial);
    }
    const size = document.createElement('span');
    size.className = 'size';
    size.textContent = FormatSize(node.size);
    size.title = ExactSize(node.size);
    row.append(size);
    item.append(this.Box(node, 'Pick ' + ShownName(node.path)), row);
    return item;
  }
}
