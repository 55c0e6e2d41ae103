// The extracted tree as the page lists it: folders that open and close,
// drawn only when opened and a page of entries at a time, so a tree of tens
// of thousands of files shows at once; and a filter that lists the files
// whose path holds a text.
import {ShownName} from './glyphs.js';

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
  const root = {name: '', path: '', directory: true, children: [], files: 0, bytes: 0};
  const files = [];
  const folders = new Map([['', root]]);
  entries.forEach((entry, index) => {
    const trimmed = entry.directory ? entry.path.slice(0, -1) : entry.path;
    const cut = trimmed.lastIndexOf('/');
    const parent = folders.get(cut < 0 ? '' : trimmed.slice(0, cut + 1)) || root;
    const node = {name: trimmed.slice(cut + 1), path: entry.path, directory: entry.directory,
      size: entry.size, partial: entry.partial, index, parent};
    if (entry.directory) {
      Object.assign(node, {children: [], files: 0, bytes: 0});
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

function CountText(files, bytes) {
  return files + (files === 1 ? ' file, ' : ' files, ') + FormatSize(bytes);
}

export class TreeView {
  // list: the <ul> to fill; onSelect(node) is called when a file is chosen.
  constructor(list, onSelect) {
    this.list = list;
    this.onSelect = onSelect;
    this.root = null;
    this.files = [];  // every file node, in path order, for the filter
    this.chosen = null;  // the button of the chosen file
  }

  Clear() {
    this.root = null;
    this.files = [];
    this.chosen = null;
    this.list.replaceChildren();
  }

  Show(root) {
    this.root = root;
    this.files = root.allFiles;
    this.Filter('');
  }

  // The whole tree for an empty text, else the files whose shown path holds
  // it, whatever the case.
  Filter(text) {
    this.chosen = null;
    this.list.replaceChildren();
    if (!this.root) return 0;
    if (!text) {
      this.Fill(this.list, this.root.children, 0, 1);
      return this.files.length;
    }
    const wanted = text.toLowerCase();
    const found = this.files.filter((node) => ShownName(node.path).toLowerCase().includes(wanted));
    this.Fill(this.list, found, 0, 0, true);
    return found.length;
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
    details.open = depth <= 1;
    item.append(details);
    return item;
  }

  File(node, withPath) {
    const item = document.createElement('li');
    const row = document.createElement('span');
    row.className = 'row';
    const name = document.createElement('button');
    name.type = 'button';
    name.className = 'name';
    name.textContent = ShownName(withPath ? node.path : node.name);
    name.addEventListener('click', () => {
      if (this.chosen) this.chosen.removeAttribute('aria-current');
      this.chosen = name;
      name.setAttribute('aria-current', 'true');
      this.onSelect(node);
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
    item.append(row);
    return item;
  }
}
