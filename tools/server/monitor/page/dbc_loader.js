// A DBC file the user picks on the page: sent over the feed ("dbc NAME",
// a newline, the text) and read by the server's reader, for this page
// alone. The outcome, or the reader's message for a broken file, shows
// beside the picker.
const LONGEST = 8 * 1024 * 1024;

export class DbcLoader {
  constructor(feed, input, status) {
    this.feed = feed;
    this.status = status;
    input.addEventListener('change', async () => {
      const file = input.files[0];
      input.value = '';
      if (!file) return;
      if (file.size > LONGEST) return this.show({ ok: false, text: `${file.name} is larger than 8 MB` });
      this.show({ ok: true, text: `reading ${file.name}…` });
      this.feed.command(`dbc ${file.name.replace(/\s/g, '_')}\n${await file.text()}`);
    });
  }

  // A dbcLoaded message of the feed.
  show(message) {
    this.status.textContent = message.text;
    this.status.classList.toggle('bad', !message.ok);
  }
}
