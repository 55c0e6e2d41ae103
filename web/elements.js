// What every part of the page says in the same way: a paragraph of text, a
// list of lines, and why a file could not be read.

export function Paragraph(text, className) {
  const p = document.createElement('p');
  p.textContent = text;
  if (className) p.className = className;
  return p;
}

export function List(lines, className) {
  const list = document.createElement('ul');
  for (const line of lines) {
    const item = document.createElement('li');
    item.textContent = line;
    if (className) item.className = className;
    list.append(item);
  }
  return list;
}

// Why a file could not be read, by the error the browser gives.
export function Unreadable(error, what) {
  if (error?.name === 'NotReadableError') {
    return what + ' could not be read: it changed on the disk after it was chosen, or may no ' +
        'longer be read. Choose it again.';
  }
  return what + ' could not be read. It may have been moved or deleted.';
}
