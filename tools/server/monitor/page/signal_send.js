// Sending by signal values: the user picks a message of the bus chosen in
// the send panel, fills its signals (the last received frame's values, or
// empty for raw 0), and the server encodes them with the DBC file's
// encoder, which refuses a value outside the signal's [min|max]. The frame
// it makes goes into the send panel's frame field, to be seen before it is
// sent once or cyclically as any typed frame is; a refusal empties it.
import { escapeHtml } from './frame_text.js';

const ENCODE_DELAY_MS = 150;

export class SignalSend {
  constructor(feed, catalog, elements, busNames) {
    this.feed = feed;
    this.catalog = catalog;
    this.e = elements;
    this.busNames = busNames;
    this.timer = null;
    this.e.bus.addEventListener('change', () => this.fillMessages());
    this.e.message.addEventListener('change', () => this.choose());
    this.e.fields.addEventListener('input', () => this.encodeSoon());
    catalog.onChange(() => this.fillMessages());
  }

  busIndex() { return Math.max(0, this.busNames().indexOf(this.e.bus.value)); }

  fillMessages() {
    const messages = this.catalog.messagesOf(this.busIndex());
    this.e.section.hidden = messages.length === 0;
    const chosen = this.e.message.value;
    this.e.message.innerHTML = '<option value="">choose a message</option>' + messages.map((message) =>
      `<option value="${message.word}">${escapeHtml(message.name)} (${message.word.toString(16).toUpperCase()})</option>`).join('');
    if (messages.some((message) => String(message.word) === chosen)) this.e.message.value = chosen; else this.choose();
  }

  message() { return this.catalog.message(this.busIndex(), Number(this.e.message.value)); }

  // A field per signal; the server tells the last frame's values.
  choose() {
    const message = this.e.message.value === '' ? undefined : this.message();
    this.e.fields.innerHTML = message ? message.signals.map((signal, index) => {
      const range = signal.min !== 0 || signal.max !== 0 ? `${signal.min}…${signal.max}` : '';
      return `<label title="${escapeHtml(range)}">${escapeHtml(signal.name)} <input data-index="${index}" size="9" ` +
        `placeholder="raw 0" spellcheck="false">${signal.unit ? ` ${escapeHtml(signal.unit)}` : ''}</label>`;
    }).join('') : '';
    this.e.encoded.textContent = '';
    if (message) this.feed.command(`last ${this.e.bus.value} ${message.word}`);
  }

  // A lastValues message of the feed.
  fill(message) {
    if (message.bus !== this.busIndex() || message.word >>> 0 !== Number(this.e.message.value)) return;
    for (const [index, value] of message.values) {
      const input = this.e.fields.querySelector(`input[data-index="${index}"]`);
      if (input && input.value === '') input.value = value === null ? '' : String(value);
    }
    this.encode();
  }

  encodeSoon() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.encode(), ENCODE_DELAY_MS);
  }

  encode() {
    const message = this.message();
    if (!message) return;
    const values = [...this.e.fields.querySelectorAll('input')].filter((input) => input.value.trim() !== '')
      .map((input) => `${message.signals[Number(input.dataset.index)].name}=${input.value.trim()}`);
    this.feed.command(`encode ${this.e.bus.value} ${message.word} ${values.join(' ')}`.trim());
  }

  // An encoded message of the feed.
  encoded(message) {
    this.e.encoded.textContent = message.ok ? `will send ${message.frame}` : message.text;
    this.e.encoded.classList.toggle('bad', !message.ok);
    this.e.frame.value = message.ok ? message.frame : '';
  }
}
