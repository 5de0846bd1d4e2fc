// The picker page: browses the datastores through the server's API (every
// item and key is the module's own) and protects a selection.
'use strict';

const TEXTS = {
  en: {
    title: 'VMFS datastore browser',
    datastores: 'Datastores',
    machine: 'All datastores',
    folder: 'Folder',
    filter: 'Filter',
    filterHint: 'Filter by name',
    pickAll: 'Select all shown',
    name: 'Name',
    kind: 'Kind',
    size: 'Size',
    modified: 'Modified (UTC)',
    selection: 'Selection',
    protect: 'Protect selected',
    clear: 'Clear',
    outcomes: 'Outcome',
    loading: 'Loading…',
    loadingCount: 'Loading… {0} items',
    items: '{0} items',
    itemsShown: '{0} of {1} items shown',
    nothing: 'This folder is empty.',
    noMatch: 'No name matches the filter.',
    capped: 'This folder holds more items than a listing returns: only the first {0} are shown.',
    cannotList: 'The folder cannot be listed: {0}',
    noneSelected: 'Nothing selected yet. Tick folders and files to protect them.',
    selected: '{0} selected: {1} · {2}',
    files: '{0} files', file: '1 file', folders: '{0} folders', folderOne: '1 folder',
    select: 'Select {0}',
    remove: 'Remove {0} from the selection',
    open: 'Open {0}',
    protecting: 'Protecting…',
    protectedBy: 'protected by {0}',
    outcome: { 'protected': 'Protected', 'failed': 'Failed', 'no protector': 'No protector',
               'not found': 'Not found', 'refused': 'Refused' },
    noProtector: 'No protector serves the item type {0}.',
    requestFailed: 'The request failed: {0}',
    errorItem: 'Error',
    kinds: {},
  },
  de: {
    title: 'VMFS-Datenspeicher-Browser',
    datastores: 'Datenspeicher',
    machine: 'Alle Datenspeicher',
    folder: 'Ordner',
    filter: 'Filter',
    filterHint: 'Nach Namen filtern',
    pickAll: 'Alle angezeigten auswählen',
    name: 'Name',
    kind: 'Art',
    size: 'Größe',
    modified: 'Geändert (UTC)',
    selection: 'Auswahl',
    protect: 'Auswahl schützen',
    clear: 'Leeren',
    outcomes: 'Ergebnis',
    loading: 'Wird geladen …',
    loadingCount: 'Wird geladen … {0} Elemente',
    items: '{0} Elemente',
    itemsShown: '{0} von {1} Elementen angezeigt',
    nothing: 'Dieser Ordner ist leer.',
    noMatch: 'Kein Name passt zum Filter.',
    capped: 'Dieser Ordner enthält mehr Elemente, als eine Auflistung liefert: nur die ersten {0} werden angezeigt.',
    cannotList: 'Der Ordner kann nicht aufgelistet werden: {0}',
    noneSelected: 'Noch nichts ausgewählt. Markieren Sie Ordner und Dateien, um sie zu schützen.',
    selected: '{0} ausgewählt: {1} · {2}',
    files: '{0} Dateien', file: '1 Datei', folders: '{0} Ordner', folderOne: '1 Ordner',
    select: '{0} auswählen',
    remove: '{0} aus der Auswahl entfernen',
    open: '{0} öffnen',
    protecting: 'Wird geschützt …',
    protectedBy: 'geschützt durch {0}',
    outcome: { 'protected': 'Geschützt', 'failed': 'Fehlgeschlagen', 'no protector': 'Kein Schutz',
               'not found': 'Nicht gefunden', 'refused': 'Abgelehnt' },
    noProtector: 'Kein Schutzmodul bedient den Elementtyp {0}.',
    requestFailed: 'Die Anfrage ist fehlgeschlagen: {0}',
    errorItem: 'Fehler',
    kinds: {
      'datastore': 'Datenspeicher', 'folder': 'Ordner', 'link': 'Verknüpfung',
      'VMFS metadata': 'VMFS-Metadaten', 'configuration': 'Konfiguration',
      'flat disk': 'Flache Festplatte', 'delta disk': 'Delta-Festplatte',
      'change tracking': 'Änderungsverfolgung', 'snapshot disk': 'Snapshot-Festplatte',
      'disk descriptor': 'Festplattenbeschreibung', 'NVRAM': 'NVRAM', 'log': 'Protokoll',
      'snapshot state': 'Snapshot-Zustand', 'ISO image': 'ISO-Abbild', 'swap': 'Auslagerung',
      'other': 'Sonstige', 'error': 'Fehler', 'machine': 'Maschine',
    },
  },
};

const state = {
  lang: 'en',
  root: null,            // the machine-level node
  nodes: new Map(),      // key string -> node
  listings: new Map(),   // key string -> listing
  current: null,         // the node shown in the table
  selection: new Map(),  // key string -> picked item
  filter: '',
};

const $ = (id) => document.getElementById(id);

function t(name, ...args) {
  const text = TEXTS[state.lang][name] ?? TEXTS.en[name] ?? name;
  return typeof text === 'string' ? text.replace(/\{(\d)\}/g, (m, i) => String(args[i] ?? m)) : text;
}

function kindText(kind) { return TEXTS[state.lang].kinds[kind] || kind; }

function keyString(key) { return key.type + '\n' + key.id; }

function humanSize(bytes) {
  const format = (value, digits) => value.toLocaleString(state.lang, {
    minimumFractionDigits: digits, maximumFractionDigits: digits });
  if (bytes < 1024) return format(bytes, 0) + ' B';
  const units = ['KiB', 'MiB', 'GiB', 'TiB', 'PiB', 'EiB'];
  let value = bytes;
  let unit = -1;
  while (value >= 1024 && unit < units.length - 1) { value /= 1024; unit += 1; }
  return format(value, value < 10 ? 1 : 0) + ' ' + units[unit];
}

function element(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (name === 'class') node.className = value;
    else if (name === 'text') node.textContent = value;
    else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else if (value !== undefined && value !== null && value !== false) node.setAttribute(name, value);
  }
  for (const child of children) if (child) node.append(child);
  return node;
}

// ---- API -----------------------------------------------------------------

async function apiJson(path, options = {}) {
  const response = await fetch(path, options);
  let body = null;
  try { body = await response.json(); } catch (e) { body = null; }
  if (!response.ok) {
    const message = body && body.error ? body.error.message : response.statusText;
    throw new Error(message);
  }
  return body;
}

function postJson(path, value) {
  return apiJson(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(value),
  });
}

// One folder's listing, streamed: items arrive as the module delivers
// them; leaving the folder early aborts the request, which cancels the
// module's work.
function startListing(node) {
  const listing = {
    items: [], done: false, capped: false, error: null, listeners: new Set(),
    controller: new AbortController(),
  };
  const notify = () => listing.listeners.forEach((listener) => listener(listing));
  const query = new URLSearchParams({ key: node.key.id, type: node.key.type });
  (async () => {
    try {
      const response = await fetch('/api/children?' + query, { signal: listing.controller.signal });
      if (!response.ok) {
        let message = response.statusText;
        try { message = (await response.json()).error.message; } catch (e) { /* keep */ }
        throw new Error(message);
      }
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      let buffer = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += decoder.decode(value, { stream: true });
        let newline;
        let arrived = false;
        while ((newline = buffer.indexOf('\n')) >= 0) {
          const line = buffer.slice(0, newline);
          buffer = buffer.slice(newline + 1);
          if (!line) continue;
          const record = JSON.parse(line);
          if (record.end) {
            listing.capped = record.capped;
            if (record.error) listing.error = record.error.message;
          } else {
            listing.items.push(record);
            arrived = true;
          }
        }
        if (arrived) notify();
      }
    } catch (error) {
      if (error.name === 'AbortError') {
        state.listings.delete(keyString(node.key));
        return;
      }
      listing.error = error.message;
    }
    listing.done = true;
    sortItems(listing.items);
    notify();
  })();
  return listing;
}

function sortItems(items) {
  items.sort((a, b) => {
    const ca = a.view.container ? 0 : 1;
    const cb = b.view.container ? 0 : 1;
    if (ca !== cb) return ca - cb;
    return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
  });
}

function listingOf(node) {
  const id = keyString(node.key);
  let listing = state.listings.get(id);
  if (!listing) {
    listing = startListing(node);
    state.listings.set(id, listing);
  }
  return listing;
}

// ---- Tree ----------------------------------------------------------------

function makeNode(key, name, parent, kind) {
  const id = keyString(key);
  const existing = state.nodes.get(id);
  if (existing) return existing;
  const node = { key, name, parent, kind, loaded: false, expanded: false, children: [] };
  node.li = element('li', { role: 'treeitem', 'aria-expanded': 'false', 'aria-selected': 'false',
                            tabindex: '-1', 'data-key': key.id, 'data-name': name });
  node.twisty = element('span', { class: 'twisty', 'aria-hidden': 'true', text: '▶' });
  node.labelSpan = element('span', { class: 'label', text: name });
  const row = element('div', { class: 'node' }, node.twisty,
                      element('span', { class: 'icon ' + kind, 'aria-hidden': 'true' }), node.labelSpan);
  node.group = element('ul', { role: 'group' });
  node.group.hidden = true;
  node.li.append(row, node.group);
  node.twisty.addEventListener('click', (event) => { event.stopPropagation(); toggle(node); });
  row.addEventListener('click', () => { show(node); expand(node); focusNode(node); });
  node.li.addEventListener('keydown', (event) => treeKey(event, node));
  state.nodes.set(id, node);
  return node;
}

function visibleNodes() {
  const out = [];
  const walk = (node) => {
    out.push(node);
    if (node.expanded) node.children.forEach(walk);
  };
  walk(state.root);
  return out;
}

function focusNode(node) {
  for (const other of state.nodes.values()) other.li.tabIndex = -1;
  node.li.tabIndex = 0;
  node.li.focus();
}

function treeKey(event, node) {
  if (event.target !== node.li) return;
  const nodes = visibleNodes();
  const at = nodes.indexOf(node);
  let handled = true;
  switch (event.key) {
    case 'ArrowDown': if (at + 1 < nodes.length) focusNode(nodes[at + 1]); break;
    case 'ArrowUp': if (at > 0) focusNode(nodes[at - 1]); break;
    case 'Home': focusNode(nodes[0]); break;
    case 'End': focusNode(nodes[nodes.length - 1]); break;
    case 'ArrowRight':
      if (!node.expanded) expand(node);
      else if (node.children.length) focusNode(node.children[0]);
      break;
    case 'ArrowLeft':
      if (node.expanded) collapse(node);
      else if (node.parent) focusNode(node.parent);
      break;
    case 'Enter': case ' ': show(node); expand(node); break;
    default: handled = false;
  }
  if (handled) event.preventDefault();
}

function toggle(node) { if (node.expanded) collapse(node); else expand(node); }

function collapse(node) {
  node.expanded = false;
  node.li.setAttribute('aria-expanded', 'false');
  node.group.hidden = true;
}

function expand(node) {
  node.expanded = true;
  node.li.setAttribute('aria-expanded', 'true');
  node.group.hidden = false;
  if (node.loaded) return;
  const listing = listingOf(node);
  if (!listing.done) {
    node.group.replaceChildren(element('li', { class: 'loading', role: 'none', text: t('loading') }));
  }
  const fill = (l) => {
    if (!l.done) return;
    l.listeners.delete(fill);
    node.loaded = true;
    node.group.replaceChildren();
    node.children = [];
    for (const item of l.items) {
      if (!item.view.container || item.error) continue;
      const child = makeNode(item.key, item.name, node, item.view.kind === 'datastore' ? 'datastore' : 'folder');
      node.children.push(child);
      node.group.append(child.li);
    }
    if (!node.children.length) node.li.classList.add('leaf');
  };
  listing.listeners.add(fill);
  fill(listing);
}

function revealInTree(node) {
  for (let up = node.parent; up; up = up.parent) if (!up.expanded) expand(up);
  for (const other of state.nodes.values()) other.li.setAttribute('aria-selected', 'false');
  node.li.setAttribute('aria-selected', 'true');
  for (const other of state.nodes.values()) other.li.tabIndex = -1;
  node.li.tabIndex = 0;
}

// ---- Folder table --------------------------------------------------------

function pathOf(node) {
  const names = [];
  for (let up = node; up && up.parent; up = up.parent) names.unshift(up.name);
  return names;
}

function show(node) {
  if (state.current && state.current !== node) {
    const previous = state.listings.get(keyString(state.current.key));
    // A listing nobody looks at any more is abandoned (the server cancels it).
    if (previous && !previous.done && !state.current.expanded) previous.controller.abort();
  }
  if (state.current !== node) {
    // A filter belongs to the folder it was typed for.
    state.filter = '';
    $('filter').value = '';
  }
  state.current = node;
  revealInTree(node);
  renderCrumbs();
  const listing = listingOf(node);
  renderTable();
  const update = (l) => {
    if (state.current !== node) { l.listeners.delete(update); return; }
    renderTable();
    if (l.done) l.listeners.delete(update);
  };
  listing.listeners.add(update);
}

function openChild(item) {
  const parent = state.current;
  const child = makeNode(item.key, item.name, parent, item.view.kind === 'datastore' ? 'datastore' : 'folder');
  if (!parent.children.includes(child)) {
    parent.children.push(child);
    parent.group.append(child.li);
  }
  show(child);
  $('filter').focus();
}

function renderCrumbs() {
  const crumbs = $('crumbs');
  crumbs.replaceChildren();
  const chain = [];
  for (let up = state.current; up; up = up.parent) chain.unshift(up);
  chain.forEach((node, i) => {
    if (i) crumbs.append(element('span', { class: 'sep', 'aria-hidden': 'true', text: '›' }));
    const last = i === chain.length - 1;
    crumbs.append(element('button', {
      type: 'button', text: node.parent ? node.name : t('machine'),
      'aria-current': last ? 'page' : null,
      onclick: () => { if (!last) show(node); },
    }));
  });
}

function matches(item) {
  if (!state.filter) return true;
  const pattern = state.filter.toLowerCase();
  const name = item.name.toLowerCase();
  if (!/[*?]/.test(pattern)) return name.includes(pattern);
  const expression = pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + expression + '$').test(name);
}

// Redrawn at most a few times a second while a long listing streams in.
let renderPending = false;
function renderTable() {
  if (renderPending) return;
  renderPending = true;
  setTimeout(() => requestAnimationFrame(() => { renderPending = false; drawTable(); }), 120);
}

function drawTable() {
  const node = state.current;
  if (!node) return;
  const listing = state.listings.get(keyString(node.key));
  if (!listing) return;
  const rows = $('rows');
  const fragment = document.createDocumentFragment();
  let shown = 0;
  for (const item of listing.items) {
    if (!item.error && !matches(item)) continue;
    shown += 1;
    fragment.append(item.error ? errorRow(item) : itemRow(item));
  }
  rows.replaceChildren(fragment);
  const total = listing.items.length;
  $('status').textContent = !listing.done ? t('loadingCount', total)
    : state.filter ? t('itemsShown', shown, total) : t('items', total);
  const notice = $('notice');
  notice.hidden = !(listing.done && listing.capped);
  notice.textContent = t('capped', total);
  const failure = $('failure');
  failure.hidden = !listing.error;
  failure.textContent = listing.error ? t('cannotList', listing.error) : '';
  const empty = $('empty');
  empty.hidden = !(listing.done && !listing.error && shown === 0);
  empty.textContent = total ? t('noMatch') : t('nothing');
  updatePickAll();
}

function itemRow(item) {
  const id = keyString(item.key);
  const picked = state.selection.has(id);
  const box = element('input', { type: 'checkbox', class: 'pick', 'aria-label': t('select', item.name) });
  box.checked = picked;
  box.addEventListener('change', () => {
    if (box.checked) pick(item); else unpick(id);
    box.closest('tr').classList.toggle('picked', box.checked);
  });
  const container = item.view.container;
  const name = container
    ? element('button', { type: 'button', class: 'open', text: item.name, title: t('open', item.name),
                          onclick: () => openChild(item) })
    : element('span', { class: 'text', text: item.name });
  const icon = element('span', { class: 'icon ' + (item.view.kind === 'datastore' ? 'datastore' : container ? 'folder' : 'file'),
                                 'aria-hidden': 'true' });
  return element('tr', { class: picked ? 'picked' : '', 'data-name': item.name },
    element('td', { class: 'c-pick' }, box),
    element('td', {}, element('div', { class: 'name' }, icon, name)),
    element('td', { class: 'c-kind' }, element('span', { class: 'kind-tag', text: kindText(item.view.kind) })),
    element('td', { class: 'c-size', text: container ? '—' : humanSize(item.view.size) }),
    element('td', { class: 'c-time', text: item.view.time || '—' }));
}

function errorRow(item) {
  return element('tr', { class: 'error', 'data-name': item.name },
    element('td', { class: 'c-pick' }, element('span', { class: 'icon error', 'aria-hidden': 'true' })),
    element('td', { text: item.name || t('errorItem') }),
    element('td', { colspan: '3', class: 'message', text: item.error.message }));
}

function updatePickAll() {
  const boxes = [...$('rows').querySelectorAll('input.pick')];
  const all = $('pick-all');
  all.checked = boxes.length > 0 && boxes.every((box) => box.checked);
  all.indeterminate = !all.checked && boxes.some((box) => box.checked);
  all.disabled = boxes.length === 0;
}

// ---- Selection and protection ----------------------------------------------

function pick(item) {
  const path = pathOf(state.current).concat(item.name).join('/');
  state.selection.set(keyString(item.key), {
    key: item.key, name: item.name, path, size: item.view.size, container: item.view.container,
  });
  renderSelection();
}

function unpick(id) {
  state.selection.delete(id);
  renderSelection();
}

function renderSelection() {
  const picked = [...state.selection.values()];
  const files = picked.filter((p) => !p.container);
  const folders = picked.length - files.length;
  const bytes = files.reduce((sum, p) => sum + p.size, 0);
  const parts = [];
  if (files.length) parts.push(files.length === 1 ? t('file') : t('files', files.length));
  if (folders) parts.push(folders === 1 ? t('folderOne') : t('folders', folders));
  $('summary').textContent = picked.length
    ? t('selected', picked.length, parts.join(', '), humanSize(bytes)) : t('noneSelected');
  const list = $('picked');
  list.replaceChildren(...picked.map((p) => element('li', {},
    element('span', { class: 'icon ' + (p.container ? 'folder' : 'file'), 'aria-hidden': 'true' }),
    element('span', { class: 'path', title: p.path },
      element('span', { class: 'leaf-name', text: p.name }),
      element('span', { class: 'parent-path', text: p.path.slice(0, p.path.length - p.name.length) })),
    p.container ? null : element('span', { class: 'size', text: humanSize(p.size) }),
    element('button', { type: 'button', class: 'remove', text: '×', 'aria-label': t('remove', p.path),
                        onclick: () => { unpick(keyString(p.key)); drawTable(); } }))));
  $('protect').disabled = picked.length === 0;
  $('clear').disabled = picked.length === 0;
  updatePickAll();
}

async function protectSelection() {
  const picked = [...state.selection.values()];
  if (!picked.length) return;
  const button = $('protect');
  button.disabled = true;
  const box = $('outcome-box');
  const list = $('outcomes');
  box.hidden = false;
  list.replaceChildren(element('li', { text: t('protecting') }));
  try {
    const answer = await postJson('/api/protect', {
      items: picked.map((p) => ({ key: p.key.id, type: p.key.type })),
    });
    list.replaceChildren(...answer.results.map((result, i) => {
      const ok = result.outcome === 'protected';
      const detail = ok ? t('protectedBy', result.protector)
        : result.error ? result.error.message
        : result.outcome === 'no protector' ? t('noProtector', result.type) : '';
      return element('li', { class: ok ? 'ok' : 'bad', 'data-outcome': result.outcome },
        element('span', { class: 'badge', text: t('outcome')[result.outcome] || result.outcome }),
        element('span', { class: 'what', text: picked[i] ? picked[i].path : result.key }),
        element('span', { class: 'detail', text: detail }));
    }));
  } catch (error) {
    list.replaceChildren(element('li', { class: 'bad' },
      element('span', { class: 'badge', text: t('outcome').failed }),
      element('span', { class: 'what', text: t('requestFailed', error.message) })));
  }
  button.disabled = state.selection.size === 0;
}

// ---- Language --------------------------------------------------------------

function applyTexts() {
  document.documentElement.lang = state.lang;
  document.title = t('title');
  for (const node of document.querySelectorAll('[data-t]')) node.textContent = t(node.dataset.t);
  for (const node of document.querySelectorAll('[data-t-placeholder]'))
    node.placeholder = t(node.dataset.tPlaceholder);
  for (const node of document.querySelectorAll('[data-t-label]'))
    node.setAttribute('aria-label', t(node.dataset.tLabel));
  for (const button of document.querySelectorAll('.lang button'))
    button.setAttribute('aria-pressed', String(button.dataset.lang === state.lang));
  if (state.root) state.root.labelSpan.textContent = t('machine');
}

async function switchLanguage(language) {
  try {
    const answer = await postJson('/api/language', { language });
    state.lang = TEXTS[answer.language] ? answer.language : 'en';
  } catch (error) {
    $('failure').hidden = false;
    $('failure').textContent = t('requestFailed', error.message);
    return;
  }
  applyTexts();
  // Messages the module wrote are in the language of their time: listings
  // are asked for again.
  for (const [id, listing] of state.listings) if (!listing.done) listing.controller.abort();
  state.listings.clear();
  for (const node of state.nodes.values()) if (node.expanded && node.loaded) node.loaded = false;
  renderCrumbs();
  renderSelection();
  if (state.current) show(state.current);
}

// ---- Start -----------------------------------------------------------------

async function start() {
  for (const button of document.querySelectorAll('.lang button'))
    button.addEventListener('click', () => switchLanguage(button.dataset.lang));
  $('filter').addEventListener('input', (event) => { state.filter = event.target.value.trim(); renderTable(); });
  $('pick-all').addEventListener('change', (event) => {
    const listing = state.listings.get(keyString(state.current.key));
    if (!listing) return;
    for (const item of listing.items) {
      if (item.error || !matches(item)) continue;
      if (event.target.checked) pick(item); else unpick(keyString(item.key));
    }
    drawTable();
  });
  $('protect').addEventListener('click', protectSelection);
  $('clear').addEventListener('click', () => { state.selection.clear(); renderSelection(); drawTable(); });

  let root = { id: '', type: 'mms::vm::machine' };
  try {
    const language = await apiJson('/api/language');
    if (TEXTS[language.language]) state.lang = language.language;
    root = (await apiJson('/api/types')).root;
  } catch (error) {
    $('failure').hidden = false;
    $('failure').textContent = t('requestFailed', error.message);
  }
  applyTexts();
  state.root = makeNode(root, t('machine'), null, 'machine');
  $('tree').append(state.root.li);
  renderSelection();
  show(state.root);
  expand(state.root);
  state.root.li.tabIndex = 0;
}

document.addEventListener('DOMContentLoaded', start);
