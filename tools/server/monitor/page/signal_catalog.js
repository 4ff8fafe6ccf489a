// The DBC files the server decodes this page's frames with, first asked
// first (the page's own file, then the server's --dbc files), from the
// feed's dbc message. A frame's message is the first file's of its bus that
// knows its identifier word, as on the server.
const REMOTE = 0x40000000;

export class SignalCatalog {
  constructor() {
    this.files = [];
    this.listeners = [];
  }

  // A dbc message of the feed.
  set(message) {
    this.files = message.files.map((file) => ({
      name: file.name, bus: file.bus, page: file.page,
      messages: new Map(file.messages.map(([word, name, length, signals]) => [word >>> 0, {
        word: word >>> 0, name, length,
        signals: signals.map(([signal, unit, min, max, values]) => ({ name: signal, unit, min, max, values: new Map(values) })),
      }])),
    }));
    for (const listener of this.listeners) listener();
  }

  onChange(listener) { this.listeners.push(listener); }

  filesOf(bus) { return this.files.filter((file) => file.bus === -1 || file.bus === bus); }

  // The message of identifier word `word` on bus `bus`, or undefined.
  message(bus, word) {
    const key = (word & ~REMOTE) >>> 0;
    for (const file of this.filesOf(bus)) {
      const found = file.messages.get(key);
      if (found) return found;
    }
    return undefined;
  }

  // Every message a frame of `bus` may be, once each, by name.
  messagesOf(bus) {
    const seen = new Map();
    for (const file of this.filesOf(bus))
      for (const message of file.messages.values()) if (!seen.has(message.word)) seen.set(message.word, message);
    return [...seen.values()].sort((a, b) => a.name.localeCompare(b.name));
  }

  // "sim_bus_load.dbc (every bus) · page.dbc (this page)"
  describe(busNames) {
    return this.files.map((file) => `${file.name} (${file.page ? 'this page' : file.bus === -1 ? 'every bus' : busNames[file.bus]})`)
      .join(' · ');
  }
}
