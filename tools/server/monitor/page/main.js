// The monitor page: the feed, the views and the controls, over every bus the
// server serves (the feed names a bus by its index in the hello's list).
// The views render at most once per display frame, and only what changed
// since the last.
import { DbcLoader } from './dbc_loader.js';
import { DetailPane } from './detail_pane.js';
import { Feed } from './feed.js';
import { FixedView } from './fixed_view.js';
import { escapeHtml, identifierFilter } from './frame_text.js';
import { watchRowClicks } from './row_picks.js';
import { SendPanel } from './send_panel.js';
import { SignalCatalog } from './signal_catalog.js';
import { SignalPlot } from './signal_plot.js';
import { SignalSend } from './signal_send.js';
import { SignalView } from './signal_view.js';
import { StatsView } from './stats_view.js';
import { TraceView } from './trace_view.js';

const $ = (id) => document.getElementById(id);

const catalog = new SignalCatalog();
const trace = new TraceView($('trace').tBodies[0], $('trace-note'), $('trace-scroll'),
  { nameOf: (bus, word) => (catalog.message(bus, word) || { name: '' }).name });
const stats = new StatsView($('plot'), $('figures'), $('counters').tBodies[0], $('bit-rate'), $('data-rate'));
let signals = null; // the feed's before the views'
const fixed = new FixedView($('fixed'), $('fixed-note'), () => stats.bitRates(), {
  rowClass: (row) => signals.view.rowClass(row), rowHtml: (row, columns) => signals.view.rowHtml(row, columns),
});
const detail = new DetailPane($('detail'));
let closedWhy = null;
let busNames = [];
// For a look from the browser's console (and the tests).
window.monitor = { trace, fixed, stats, detail, catalog };

function setConnection(text, kind) {
  const element = $('connection');
  element.textContent = text;
  element.className = 'state ' + kind;
}

function showBanner(text) {
  const banner = $('banner');
  banner.textContent = text;
  banner.hidden = false;
}

function fillChooser(select, names, first) {
  select.innerHTML = first + names.map((name) => `<option value="${escapeHtml(name)}">${escapeHtml(name)}</option>`).join('');
}

// A bus's converter went away (the server waits for it) or is back.
function showGone(message) {
  const name = busNames[message.bus];
  const banners = $('gone-banners');
  let banner = [...banners.children].find((element) => element.dataset.bus === name);
  if (!message.gone) {
    if (banner) banner.remove();
    return;
  }
  if (!banner) {
    banner = document.createElement('div');
    banner.className = 'gone-banner';
    banner.dataset.bus = name;
    banners.append(banner);
  }
  banner.textContent = `${name}: converter gone${message.why ? ` (${message.why})` : ''}; ` +
    'the server waits for it to come back';
}

// The feed's messages come once the module has run, sendPanel made.
function reply(message) {
  for (const element of [$('reply'), $('send-status')]) {
    element.textContent = message.text;
    element.classList.toggle('bad', !message.ok);
  }
  sendPanel.reply(message);
}

const feed = new Feed({
  open: () => setConnection('live', 'live'),
  hello: (message) => {
    busNames = message.buses.map((bus) => bus.bus);
    $('bus-name').textContent = message.buses.map((bus) =>
      `${bus.bus} on ${bus.port}, ${bus.baud} baud${bus.fd ? ', CAN FD' : ''}`).join(' · ');
    document.body.classList.toggle('one-bus', busNames.length === 1);
    document.body.classList.toggle('read-only', message.readOnly);
    if (message.readOnly) $('send-status').textContent = 'read-only: the server was started with --http-read-only';
    fillChooser($('bus-filter'), busNames, '<option value="">all</option>');
    fillChooser($('stats-bus'), busNames, '');
    fillChooser($('send-bus'), busNames, '');
    trace.setBuses(busNames);
    fixed.setBuses(busNames);
    stats.setBuses(message.buses);
  },
  rows: (message) => trace.add(message),
  table: (message) => fixed.update(message),
  stats: (message) => stats.add(message),
  gone: showGone,
  reply,
  // From here on the rows have passed the new filter.
  filter: (message) => {
    trace.clear();
    const of = message.bus === '' ? '' : ` of ${message.bus}`;
    reply({ ok: true, text: message.filters === '' ? `no filter: every frame${of} shows` : `filter ${message.filters}${of}` });
  },
  dbc: (message) => {
    catalog.set(message);
    $('signal-plot-section').hidden = catalog.files.every((file) => file.messages.size === 0);
    signals.plot.reset();
    trace.dirty = true;
    fixed.touch();
  },
  dbcLoaded: (message) => signals.loader.show(message),
  signals: (message) => {
    signals.view.update(message);
    const latest = detailRow && !$('detail').hidden && fixed.latest(detailRow);
    if (latest) showDetail(latest, true);
  },
  plot: (message) => signals.plot.add(message),
  lastValues: (message) => signals.send.fill(message),
  encoded: (message) => signals.send.encoded(message),
  closed: (message) => {
    closedWhy = message.why;
    setConnection('bus closed', 'gone');
    showBanner(`The server closed the bus: ${message.why}`);
  },
  ended: () => {
    setConnection('disconnected', 'gone');
    $('send-controls').disabled = true;
    showBanner(closedWhy === null
      ? 'The connection to the server ended: the server stopped or the network went away. Reload once it is back.'
      : `The server closed the bus: ${closedWhy}. The server has stopped.`);
  },
});

const sendPanel = new SendPanel(feed, {
  bus: $('send-bus'), frame: $('send-frame'), sendButton: $('send-button'), period: $('cyclic-period'), cyclicStart: $('cyclic-start'),
  jobs: $('jobs'), status: $('send-status'), fieldId: $('field-id'), fieldExt: $('field-ext'),
  fieldRtr: $('field-rtr'), fieldFd: $('field-fd'), fieldBrs: $('field-brs'), fieldData: $('field-data'),
});

signals = (() => {
  const names = () => busNames;
  const view = new SignalView(feed, catalog, $('fixed').tBodies[0], names);
  const plot = new SignalPlot(feed, catalog, {
    plot: $('signal-plot'), note: $('signal-plot-note'), window: $('signal-window'), pause: $('signal-pause'),
    clear: $('signal-clear'), download: $('signal-csv'),
  }, names);
  view.plotted = (bus, word, index) => plot.has(bus, word, index);
  view.onPlot = (bus, word, index) => { plot.toggle(bus, word, index); fixed.touch(); };
  view.onChange = () => fixed.touch();
  const send = new SignalSend(feed, catalog, {
    section: $('signal-send'), bus: $('send-bus'), message: $('signal-message'), fields: $('signal-fields'),
    encoded: $('signal-encoded'), frame: $('send-frame'),
  }, names);
  return { view, plot, send, loader: new DbcLoader(feed, $('dbc-file'), $('dbc-status')) };
})();
window.monitor.signals = signals;

// A fixed-view row in the detail pane follows its signals as they come.
let detailRow = null;
function showDetail(row, fromFixed) {
  detailRow = fromFixed ? row : null;
  detail.show(row, signals.view.detailHtml(row, fromFixed));
}

function applyFilter() {
  feed.command(`filter ${$('filter').value.trim()}`);
}
$('filter-apply').addEventListener('click', applyFilter);
for (const view of [trace, fixed]) {
  watchRowClicks(view.tbody, (tr) => view.rowOf(tr), {
    identifier: (row) => {
      $('filter').value = identifierFilter(row.word);
      applyFilter();
    },
    row: (row) => {
      for (const other of [trace, fixed]) other.select(other === view ? row : null);
      showDetail(row, view === fixed);
    },
  });
}
$('filter').addEventListener('keydown', (event) => { if (event.key === 'Enter') applyFilter(); });
$('bus-filter').addEventListener('change', (event) => feed.command(`bus ${event.target.value}`.trim()));
$('stats-bus').addEventListener('change', (event) => stats.show(event.target.selectedIndex));
$('time-mode').addEventListener('change', (event) => trace.setTimeMode(event.target.value));
let paused = false;
$('pause').addEventListener('click', () => {
  paused = !paused;
  feed.command(paused ? 'pause' : 'resume');
  trace.setPaused(paused);
  $('pause').textContent = paused ? 'Resume' : 'Pause';
});
$('clear').addEventListener('click', () => trace.clear());
$('reset').addEventListener('click', () => feed.command('reset'));
$('download').addEventListener('click', async () => {
  let response, blob;
  try {
    response = await fetch('candump.log');
    if (!response.ok) throw new Error((await response.text()).trim());
    blob = await response.blob();
  } catch (error) {
    // Refused while others download, or cut off when it fell behind the bus.
    reply({ ok: false, text: `the download failed: ${error.message}` });
    return;
  }
  const letGo = Number(response.headers.get('X-Frames-Let-Go') || 0);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = busNames.length === 1 ? `${busNames[0]}.log` : 'candump.log';
  link.click();
  URL.revokeObjectURL(link.href);
  reply({ ok: letGo === 0, text: letGo === 0 ? 'the log holds every frame of the session'
    : `the log holds the newest frames; the server let ${letGo} older ones go` });
});

setInterval(() => fixed.touch(), 250);
function frame() {
  trace.render();
  fixed.render();
  stats.render();
  signals.plot.render();
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
